// Files handed to the desktop without existing on disk: safe and unique
// names, each provider called once however often the files are asked for,
// a failing provider leaving out only its own file, the addresses naming
// files with the provider's bytes, and the clipboard that asks for nothing
// until somebody pastes.

#include "ProfileTest.h"
#include "QtTestApp.h"
#include "uException.h"
#include "uJsonUtils.h"
#include "uShellDataObject.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

QByteArray ReadAll(const QUrl &AUrl)
{
    QFile f(AUrl.toLocalFile());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A provider that counts its calls.
TVirtualFileProvider Counting(int &ACalls, const QByteArray &ABytes)
{
    return [&ACalls, ABytes] {
        ++ACalls;
        return ABytes;
    };
}

class ShellFilesTest : public ProfileTest
{
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        ShellTransferLog = [this](const QString &ALine) { Log.append(ALine); };
    }
    void TearDown() override
    {
        ShellTransferLog = nullptr;
        ProfileTest::TearDown();
    }
    QStringList Log;
    QTemporaryDir Temp;
};

} // namespace

TEST(ShellFileNames, Sanitized)
{
    const QString long200 = QString(200, QLatin1Char('a'));
    const struct
    {
        QString Name, Ext, Expected;
    } cases[] = {
        {QStringLiteral("Re: devis \"final\" <v2>?"), QStringLiteral(".eml"), QStringLiteral("Re_ devis _final_ _v2__.eml")},
        {QStringLiteral("a/b\\c|d*e\tf"), QString(), QStringLiteral("a_b_c_d_e_f")},
        {QStringLiteral("  rapport. . "), QStringLiteral(".eml"), QStringLiteral("rapport.eml")},
        {QStringLiteral(" ... "), QStringLiteral(".eml"), QStringLiteral("fichier.eml")},
        {QString(), QString(), QStringLiteral("fichier")},
        // Already ending in the extension, in other letters: kept as it is.
        {QStringLiteral("Note.EML"), QStringLiteral(".eml"), QStringLiteral("Note.EML")},
        {QStringLiteral("photo.jpg"), QStringLiteral(".eml"), QStringLiteral("photo.jpg.eml")},
        // Cut at 150 before the extension test: a long name gets the extension after the cut.
        {long200 + QStringLiteral(".eml"), QStringLiteral(".eml"), QString(150, QLatin1Char('a')) + QStringLiteral(".eml")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SanitizeShellFileName(c.Name, c.Ext), c.Expected) << c.Name.toStdString();
}

TEST(ShellFileNames, UniqueInOneFolder)
{
    const QString e = QString(300, QChar(0x00E9)); // 600 UTF-8 bytes
    const struct
    {
        QStringList Names, Expected;
    } cases[] = {
        // Letter case clashes keep each name's own letters.
        {{"Devis.eml", "devis.eml", "DEVIS.EML"}, {"Devis.eml", "devis (2).eml", "DEVIS (3).EML"}},
        // A name already taken by a renamed one moves on to the next number.
        {{"a.eml", "a (2).eml", "a.eml"}, {"a.eml", "a (2).eml", "a (3).eml"}},
        {{"notes", "notes"}, {"notes", "notes (2)"}},
        // Hidden names and "/" cannot reach the disk as they are.
        {{".bashrc", "x/../y.pdf"}, {"_bashrc", "x_.._y.pdf"}},
        {{".", ".."}, {"_", "_."}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UniqueShellFileNames(c.Names), c.Expected) << c.Names.join(QLatin1Char(',')).toStdString();

    // Long names fit 255 bytes with the extension and the number kept.
    const QStringList cut = UniqueShellFileNames({e + QStringLiteral(".eml"), e + QStringLiteral(".eml")});
    ASSERT_EQ(cut.size(), 2);
    EXPECT_LE(cut[0].toUtf8().size(), 255);
    EXPECT_LE(cut[1].toUtf8().size(), 255);
    EXPECT_TRUE(cut[0].endsWith(QStringLiteral(".eml")));
    EXPECT_TRUE(cut[1].endsWith(QStringLiteral(" (2).eml")));
    EXPECT_TRUE(cut[0].startsWith(QChar(0x00E9)));
}

TEST_F(ShellFilesTest, EachProviderIsCalledOnceAndTheFilesHoldItsBytes)
{
    int a = 0, b = 0, c = 0;
    TShellFilesDataObject data({{QStringLiteral("Devis.eml"), Counting(a, "from: a\r\n\r\nA")},
                                {QStringLiteral("devis.eml"), Counting(b, "B")},
                                {QStringLiteral("vide.txt"), {}},
                                {QStringLiteral("Devis.eml"), Counting(c, QByteArray(70000, 'c'))}},
                               Temp.path());
    EXPECT_TRUE(data.hasFormat(QStringLiteral("text/uri-list")));
    EXPECT_TRUE(data.hasFormat(QStringLiteral("x-special/gnome-copied-files")));
    // Nothing is fetched before somebody asks.
    EXPECT_EQ(a + b + c, 0);
    EXPECT_FALSE(data.FilesRequested());

    const QList<QUrl> urls = data.urls();
    ASSERT_EQ(urls.size(), 4);
    EXPECT_EQ(QFileInfo(urls[0].toLocalFile()).fileName(), QStringLiteral("Devis.eml"));
    EXPECT_EQ(QFileInfo(urls[1].toLocalFile()).fileName(), QStringLiteral("devis (2).eml"));
    EXPECT_EQ(QFileInfo(urls[2].toLocalFile()).fileName(), QStringLiteral("vide.txt"));
    EXPECT_EQ(QFileInfo(urls[3].toLocalFile()).fileName(), QStringLiteral("Devis (3).eml"));
    EXPECT_EQ(ReadAll(urls[0]), QByteArray("from: a\r\n\r\nA"));
    EXPECT_EQ(ReadAll(urls[1]), QByteArray("B"));
    EXPECT_EQ(ReadAll(urls[2]), QByteArray());
    EXPECT_EQ(ReadAll(urls[3]), QByteArray(70000, 'c'));
    // One folder of its own under the root, files for the user alone.
    EXPECT_EQ(QFileInfo(data.FolderPath()).dir().absolutePath(), QDir(Temp.path()).absolutePath());
    const QFileDevice::Permissions perms = QFile::permissions(urls[0].toLocalFile());
    EXPECT_TRUE(perms.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_FALSE(perms & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                          | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther | QFileDevice::ExeOwner));

    // Asked again, in every form: the same files, no second call.
    EXPECT_EQ(data.urls(), urls);
    const QByteArray list = data.data(QStringLiteral("text/uri-list"));
    EXPECT_EQ(list, urls[0].toEncoded() + "\r\n" + urls[1].toEncoded() + "\r\n" + urls[2].toEncoded() + "\r\n"
                        + urls[3].toEncoded() + "\r\n");
    EXPECT_EQ(data.data(QStringLiteral("x-special/gnome-copied-files")),
              "copy\n" + urls[0].toEncoded() + '\n' + urls[1].toEncoded() + '\n' + urls[2].toEncoded() + '\n'
                  + urls[3].toEncoded());
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 1);
    EXPECT_TRUE(Log.isEmpty()) << Log.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ShellFilesTest, AFailingProviderLeavesOutOnlyItsFile)
{
    int good = 0, bad = 0;
    TShellFilesDataObject data({{QStringLiteral("un.pdf"), Counting(good, "1")},
                                {QStringLiteral("refus.exe"),
                                 [&bad]() -> QByteArray {
                                     ++bad;
                                     throw Exception(QStringLiteral("refusé par l'utilisateur"));
                                 }},
                                {QStringLiteral("deux.pdf"), Counting(good, "2")}},
                               Temp.path());
    const QList<QUrl> urls = data.urls();
    ASSERT_EQ(urls.size(), 2);
    EXPECT_EQ(ReadAll(urls[0]), QByteArray("1"));
    EXPECT_EQ(ReadAll(urls[1]), QByteArray("2"));
    EXPECT_FALSE(QFile::exists(QDir(data.FolderPath()).filePath(QStringLiteral("refus.exe"))));
    EXPECT_EQ(Log, QStringList({QStringLiteral(
                       "Glisser/copier vers le bureau : contenu de \"refus.exe\" indisponible (refusé par l'utilisateur).")}));
    // A second request asks nobody again, the refusing provider included.
    EXPECT_EQ(data.urls(), urls);
    EXPECT_EQ(good, 2);
    EXPECT_EQ(bad, 1);
}

TEST_F(ShellFilesTest, TheClipboardAsksForTheBytesOnlyWhenPasted)
{
    int calls = 0;
    EXPECT_FALSE(CopyVirtualFilesToClipboard({}));
    ASSERT_TRUE(CopyVirtualFilesToClipboard({{QStringLiteral("m.eml"), Counting(calls, "MIME")}}));
    EXPECT_EQ(calls, 0);
    const QMimeData *pasted = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(pasted, nullptr);
    const QList<QUrl> urls = pasted->urls();
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(ReadAll(urls[0]), QByteArray("MIME"));
    // Written into the profile's Temp folder, which the clean-up empties.
    EXPECT_TRUE(urls[0].toLocalFile().startsWith(EnsureProfileTempDir() + QLatin1Char('/')));
    pasted->urls();
    EXPECT_EQ(calls, 1);
    QGuiApplication::clipboard()->clear();
}

TEST_F(ShellFilesTest, AnEmptyDragStartsNothing)
{
    QObject source;
    EXPECT_FALSE(DragVirtualFilesToShell({}, &source));
    EXPECT_TRUE(Log.isEmpty());
}

TOLV_QT_TEST_APPLICATION();

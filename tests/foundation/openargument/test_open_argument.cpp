/*
 * Tests how an argument to open is recognised and accepted, whether it comes from the command line
 * or from another instance in a handover frame. ClassifyOpenArgument picks a kind from a mailto:
 * prefix or from the file extension. GetCommandLineOpenArgument and ReceiveOpenArgument then
 * accept only an existing file of a known kind or a mailto URL within kMaxMailtoLength, and accept
 * request files only directly inside MapiRequestDir. A frame is a four-byte tag, a big-endian
 * length, and UTF-16 text ending in a NUL unit; ReadHandOverFrame cuts frames out of a receive
 * buffer.
 */
#include "uOpenArgument.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// Runs each test from a temporary folder of empty files of several kinds, so relative names
// resolve against it. It also puts two request files in MapiRequestDir, one of them a level down.
class OpenArgumentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FOldCwd = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(FFiles->path()));
        for (const char *name : {"lettre.eml", "MAJ.EML", "note.txt", "agenda.ics", "carte.vcard",
                                 "hors-dossier.tolvmapi", "nom avec espace.msg", ":deux-points.eml"})
            Touch(FFiles->path() + "/" + QString::fromUtf8(name));
        QDir().mkpath(MapiRequestDir() + "/sous");
        Touch(MapiRequestDir() + "/demande.tolvmapi");
        Touch(MapiRequestDir() + "/sous/profonde.tolvmapi");
    }
    // Restores the previous folder before the members are destroyed, so the temporary folder is no
    // longer current when it is deleted.
    void TearDown() override { QDir::setCurrent(FOldCwd); }

    static void Touch(const QString &APath)
    {
        QFile f(APath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << APath.toStdString();
    }
    QString File(const char *AName) const { return FFiles->filePath(QString::fromUtf8(AName)); }

    testenv::ScopedXdgHome FXdg;
    std::unique_ptr<QTemporaryDir> FFiles = testenv::MakeTempDir();
    QString FOldCwd;
};

TEST(OpenArgumentKind, ByMailtoPrefixElseByExtension)
{
    const struct {
        const char *Text;
        TOpenArgumentKind Kind;
    } cases[] = {
        {"mailto:a@b.fr", OpenKindMailto},     {"MAILTO:", OpenKindMailto},
        {"mailto", OpenKindNone},               {" mailto:a@b.fr", OpenKindNone},
        {"/tmp/x.EML", OpenKindEml},            {"x.msg", OpenKindMsg},
        {"x.vcf", OpenKindVCard},               {"x.VCard", OpenKindVCard},
        {"x.ics", OpenKindICalendar},           {"x.tolvmapi", OpenKindMapiRequest},
        {"x.txt", OpenKindNone},                {"/tmp/dossier.eml/fichier", OpenKindNone},
        {"", OpenKindNone},
    };
    // The mailto prefix needs its colon, may be in any case and may not have a leading space.
    // Extensions match in any case, .vcf and .vcard both mean vCard, and only the last path
    // component counts, so a folder named dossier.eml does not.
    for (const auto &c : cases)
        EXPECT_EQ(ClassifyOpenArgument(QString::fromUtf8(c.Text)), c.Kind) << c.Text;
}

TEST_F(OpenArgumentTest, CommandLineAcceptsOneKnownExistingFileOrMailtoUrl)
{
    // Exactly kMaxMailtoLength characters, seven for the scheme plus the padding; one character
    // more is refused.
    const QString longMailto = "mailto:" + QString(kMaxMailtoLength - 7, 'a');
    // Surrounding spaces are trimmed and a file URL becomes its local path. A leading colon is not
    // taken as a Qt resource prefix, and a leading '-' marks a switch. A request file counts only
    // when it lies directly in MapiRequestDir after any .. is resolved.
    const struct {
        QString Arg;
        QString Expected;
    } cases[] = {
        {File("lettre.eml"), File("lettre.eml")},
        {"lettre.eml", File("lettre.eml")},                   // relative to the current folder
        {"  MAJ.EML  ", File("MAJ.EML")},
        {File("nom avec espace.msg"), File("nom avec espace.msg")},
        {QUrl::fromLocalFile(File("agenda.ics")).toString(), File("agenda.ics")},
        {"carte.vcard", File("carte.vcard")},
        {":deux-points.eml", FFiles->path() + "/:deux-points.eml"},  // a file, not a resource path
        {" mailto:a@b.fr?subject=Salut ", "mailto:a@b.fr?subject=Salut"},
        {longMailto, longMailto},
        {longMailto + "a", ""},
        {"-lettre.eml", ""},                                  // a switch
        {"--wait-pid=12", ""},
        {"note.txt", ""},
        {"absent.eml", ""},
        {"hors-dossier.tolvmapi", ""},
        {MapiRequestDir() + "/demande.tolvmapi", MapiRequestDir() + "/demande.tolvmapi"},
        {MapiRequestDir() + "/sous/profonde.tolvmapi", ""},
        {MapiRequestDir() + "/sous/../demande.tolvmapi", MapiRequestDir() + "/demande.tolvmapi"},
        {"http://exemple.fr/x.eml", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetCommandLineOpenArgument({"tolvane", c.Arg, "ignoré.eml"}), c.Expected) << c.Arg.toStdString();
    EXPECT_EQ(GetCommandLineOpenArgument({"tolvane"}), "");
    // When the first argument is a switch nothing is accepted, even though a valid file follows
    // it.
    EXPECT_EQ(GetCommandLineOpenArgument({"tolvane", "-x", File("lettre.eml")}), "");
}

TEST_F(OpenArgumentTest, SendToFolderIsComparedAfterResolvingLinks)
{
    // A link inside the folder to a request file elsewhere is not a request file.
    ASSERT_TRUE(QFile::link(File("hors-dossier.tolvmapi"), MapiRequestDir() + "/lien.tolvmapi"));
    EXPECT_FALSE(IsMapiRequestFile(MapiRequestDir() + "/lien.tolvmapi"));
    EXPECT_TRUE(IsMapiRequestFile(MapiRequestDir() + "/demande.tolvmapi"));
    EXPECT_FALSE(IsMapiRequestFile(MapiRequestDir() + "/absente.tolvmapi"));
}

// A frame as a sender would write it, then changed by the case.
struct TFrameCase
{
    const char *Name;
    quint32 Tag;
    QByteArray Data;
    QString Expected; // "" = refused
};

// Builds a frame's data: the text as UTF-16 followed by a terminating NUL unit, as the header test
// shows for é.
QByteArray Data(const QString &AText)
{
    return HandOverData(AText);
}

TEST_F(OpenArgumentTest, HandOverFrames)
{
    const QString max = "mailto:" + QString(kMaxMailtoLength - 7, 'b');
    // Replaces the final NUL unit with 'x' and one zero byte, so the length stays even but the
    // last unit is 'x', not NUL.
    QByteArray noNul = Data("mailto:a@b.fr");
    noNul.chop(2);
    noNul += QByteArray("x\0", 2);
    // One extra byte makes the length odd, so it cannot hold whole UTF-16 units.
    QByteArray odd = Data("mailto:a@b.fr");
    odd.append('\0');
    // A slash, kMaxOpenPathLength letters and .eml: five characters over the limit.
    const QString tooLongPath = "/" + QString(kMaxOpenPathLength, 'p') + ".eml";
    // Case names count UTF-16 units with the terminating NUL, so "8193 units" is the longest
    // mailto plus its NUL. Received text is used as sent, with no trimming, and only up to its
    // first NUL.
    const TFrameCase cases[] = {
        {"mailto", kHandOverOpenTag, Data("mailto:a@b.fr"), "mailto:a@b.fr"},
        {"capital scheme", kHandOverOpenTag, Data("MAILTO:a@b.fr"), "MAILTO:a@b.fr"},
        {"existing file", kHandOverOpenTag, Data(File("lettre.eml")), File("lettre.eml")},
        {"wrong tag", 0x54564F51, Data("mailto:a@b.fr"), ""},
        {"activation tag", kHandOverActivateTag, Data("mailto:a@b.fr"), ""},
        {"odd length", kHandOverOpenTag, odd, ""},
        {"no terminating NUL", kHandOverOpenTag, noNul, ""},
        {"8193 units", kHandOverOpenTag, Data(max), max},
        {"8194 units", kHandOverOpenTag, Data(max + "b"), ""},
        {"leading space", kHandOverOpenTag, Data(" mailto:a@b.fr"), ""},
        {"trailing space file", kHandOverOpenTag, Data(File("lettre.eml") + " "), ""},
        {"send-to file outside its folder", kHandOverOpenTag, Data(File("hors-dossier.tolvmapi")), ""},
        {"send-to file in its folder", kHandOverOpenTag, Data(MapiRequestDir() + "/demande.tolvmapi"),
         MapiRequestDir() + "/demande.tolvmapi"},
        {"missing file", kHandOverOpenTag, Data(File("absent.eml")), ""},
        {"unknown kind", kHandOverOpenTag, Data(File("note.txt")), ""},
        {"path over 4096 characters", kHandOverOpenTag, Data(tooLongPath), ""},
        {"only the NUL", kHandOverOpenTag, QByteArray(2, '\0'), ""},
        {"empty text", kHandOverOpenTag, QByteArray(4, '\0'), ""},
        {"no data", kHandOverOpenTag, QByteArray(), ""},
        {"text read up to its first NUL", kHandOverOpenTag, Data(QString("mailto:a@b.fr") + QChar(0) + "x"),
         "mailto:a@b.fr"},
    };
    for (const TFrameCase &c : cases) {
        // The argument starts non-empty so the test can see that a refusal clears it to an empty
        // string and a success replaces it.
        QString arg = "avant";
        EXPECT_EQ(ReceiveOpenArgument(c.Tag, c.Data, arg), !c.Expected.isEmpty()) << c.Name;
        EXPECT_EQ(arg, c.Expected) << c.Name;
    }
}

TEST(HandOverFrame, HeaderCarriesTagAndLengthBigEndian)
{
    // é is one UTF-16 unit, E9 00, and the NUL unit follows, giving four data bytes after the
    // header.
    const QByteArray frame = EncodeHandOverFrame(kHandOverOpenTag, QStringLiteral("é"));
    ASSERT_EQ(frame.size(), kHandOverHeaderSize + 4);
    EXPECT_EQ(frame.left(4), QByteArray("TVOP"));
    quint32 tag = 0, length = 0;
    DecodeHandOverHeader(frame, tag, length);
    EXPECT_EQ(tag, kHandOverOpenTag);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(frame.mid(kHandOverHeaderSize), QByteArray("\xE9\x00\x00\x00", 4));
    // An activation frame with empty text carries no data, not even a NUL, so it is the header
    // alone.
    EXPECT_EQ(EncodeHandOverFrame(kHandOverActivateTag, QString()).size(), kHandOverHeaderSize);
}

TEST(HandOverFrame, TheReceiverWaitsForTheWholeFrameAndRefusesAnOversizedOne)
{
    const QByteArray frame = EncodeHandOverFrame(kHandOverOpenTag, QStringLiteral("mailto:a@b.fr"));
    QByteArray oversized = frame.left(4);
    // Only a header, announcing one byte more than a receiver accepts; the frame is refused from
    // that length alone, before any data arrives.
    oversized.append(QByteArray::fromHex("00004003")); // kHandOverMaxData + 1 bytes announced
    struct TCase
    {
        const char *Name;
        QByteArray Buffer;
        THandOverFrameState Expected;
    } cases[] = {
        {"nothing yet", QByteArray(), THandOverFrameState::Incomplete},
        {"part of the header", frame.left(kHandOverHeaderSize - 1), THandOverFrameState::Incomplete},
        {"the header alone", frame.left(kHandOverHeaderSize), THandOverFrameState::Incomplete},
        {"all but the last byte", frame.left(frame.size() - 1), THandOverFrameState::Incomplete},
        {"more than a receiver reads", oversized, THandOverFrameState::Refused},
        {"the whole frame", frame, THandOverFrameState::Complete},
        {"bytes after the frame", frame + QByteArray("xyz"), THandOverFrameState::Complete},
    };
    // On anything but Complete the output data must stay untouched. On Complete only the frame's
    // own bytes are taken, and bytes after it are left out.
    for (const TCase &c : cases) {
        quint32 tag = 0;
        QByteArray data("avant");
        EXPECT_EQ(ReadHandOverFrame(c.Buffer, tag, data), c.Expected) << c.Name;
        if (c.Expected == THandOverFrameState::Complete) {
            EXPECT_EQ(tag, kHandOverOpenTag) << c.Name;
            EXPECT_EQ(data, frame.mid(kHandOverHeaderSize)) << c.Name;
        } else {
            EXPECT_EQ(data, QByteArray("avant")) << c.Name;
        }
    }
}

} // namespace

/*
 * Tests the reader of request files dropped into the program's mapi folder: which paths count as
 * request files, the size cap, and how subject, body, recipients and attachments are cleaned and
 * bounded. Every test starts from SetUp, which puts a scoped data home in place, creates the
 * request folder under it and keeps a temporary folder for attachable files outside it. Write puts
 * a request file into the request folder or into another folder, and Attachable makes a one-byte
 * file that a request may name. The tests expect each file read from the folder itself to be
 * deleted afterwards, whether it was accepted or not, while files refused for their location stay.
 */
#include "uMapiRequest.h"

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

class MapiRequest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Made before the folder is created, so MapiRequestDir() is resolved while the scoped data
        // home is in place.
        FHome = std::make_unique<testenv::ScopedDataHome>();
        ASSERT_TRUE(QDir().mkpath(MapiRequestDir()));
        // Attachable writes into this folder, so a failure to create it would make every
        // attachment path point nowhere.
        ASSERT_TRUE(FFiles.isValid());
    }

    QString Write(const QString &name, const QByteArray &bytes, const QString &dir = QString())
    {
        // An empty folder argument means the request folder itself.
        const QString path = QDir(dir.isEmpty() ? MapiRequestDir() : dir).filePath(name);
        // The QFile closes when it goes out of scope, so the bytes are on disk before the path is
        // returned; a failed open is recorded, but the path is still returned.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // Makes a one-byte file outside the request folder, for a request's "files" entries to point
    // at.
    QString Attachable(const QString &name)
    {
        const QString path = FFiles.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return path;
    }

    std::unique_ptr<testenv::ScopedDataHome> FHome;
    QTemporaryDir FFiles;
};

TEST_F(MapiRequest, FolderAndNameRules)
{
    EXPECT_TRUE(MapiRequestDir().endsWith(QStringLiteral("/Tolv/mapi")));
    // The extension is matched without regard to case: ".TolvMapi" counts, ".json" does not, and a
    // path that does not exist is refused even when its name is right.
    const QString inside = Write(QStringLiteral("a.TolvMapi"), "{}");
    EXPECT_TRUE(IsMapiRequestFile(inside));
    EXPECT_FALSE(IsMapiRequestFile(Write(QStringLiteral("a.json"), "{}")));
    EXPECT_FALSE(IsMapiRequestFile(MapiRequestDir() + QStringLiteral("/missing.tolvmapi")));

    // A subfolder, or anywhere else, is refused and the file left alone.
    ASSERT_TRUE(QDir().mkpath(MapiRequestDir() + QStringLiteral("/sub")));
    const QString sub = Write(QStringLiteral("b.tolvmapi"), "{}", MapiRequestDir() + QStringLiteral("/sub"));
    const QString elsewhere = Write(QStringLiteral("c.tolvmapi"), "{}", FFiles.path());
    // The third path starts with the request folder's path but climbs out through "..", so it must
    // be refused like the other two.
    for (const QString &path : {sub, elsewhere, MapiRequestDir() + QStringLiteral("/sub/../../mapi/../x/c.tolvmapi")}) {
        TMapiRequest r;
        EXPECT_FALSE(ReadMapiRequestFile(path, r)) << path.toStdString();
    }
    // Refusing a file for its location must not delete it.
    EXPECT_TRUE(QFile::exists(sub));
    EXPECT_TRUE(QFile::exists(elsewhere));

    // A link in the folder to a file elsewhere is not a request file.
    const QString link = MapiRequestDir() + QStringLiteral("/link.tolvmapi");
    // The link sits in the folder with the right extension, but its target lies in the temporary
    // folder.
    ASSERT_TRUE(QFile::link(elsewhere, link));
    EXPECT_FALSE(IsMapiRequestFile(link));
}

TEST_F(MapiRequest, SizeLimit)
{
    // Exactly 1 MiB of JSON is read; a byte more deletes the file unread.
    QByteArray exact = "{\"subject\":\"s\",\"body\":\"";
    // The header is 23 bytes and the closing quote and brace are 2, so 1048576 − 23 − 2 = 1048551
    // 'b' bytes fill the file to exactly 1 MiB.
    exact += QByteArray(1048576 - exact.size() - 2, 'b');
    exact += "\"}";
    ASSERT_EQ(exact.size(), 1048576);
    const QString ok = Write(QStringLiteral("ok.tolvmapi"), exact);
    TMapiRequest r;
    EXPECT_TRUE(ReadMapiRequestFile(ok, r));
    EXPECT_EQ(r.Subject, QStringLiteral("s"));
    // Of the 1048551 'b' characters in the file, the body keeps 262144.
    EXPECT_EQ(r.Body.size(), 262144);
    EXPECT_FALSE(QFile::exists(ok));

    // One trailing space makes the file 1048577 bytes, one over the limit.
    const QString big = Write(QStringLiteral("big.tolvmapi"), exact + ' ');
    EXPECT_FALSE(ReadMapiRequestFile(big, r));
    EXPECT_FALSE(QFile::exists(big));
}

TEST_F(MapiRequest, BadContentIsDeleted)
{
    // Broken JSON, a top-level array instead of an object, and an empty file are each refused and
    // deleted.
    for (const QByteArray &bytes : {QByteArray("{not json"), QByteArray("[1,2]"), QByteArray("")}) {
        const QString path = Write(QStringLiteral("bad.tolvmapi"), bytes);
        TMapiRequest r;
        EXPECT_FALSE(ReadMapiRequestFile(path, r)) << bytes.constData();
        EXPECT_FALSE(QFile::exists(path));
    }
}

TEST_F(MapiRequest, ReadsFieldsAndRecipients)
{
    const QString pdf = Attachable(QStringLiteral("rapport.pdf"));
    const QString txt = Attachable(QStringLiteral("notes.txt"));
    // One of the program's compiled-in files: not a file of the user's.
    const QString kResource = QStringLiteral(":/icons/ICO_APP_LOGO.svg");
    // The resource must exist for its refusal below to show that resource paths are turned away,
    // and not that the file is missing.
    ASSERT_TRUE(QFileInfo(kResource).isFile());
    // Mixes good and bad entries: recipients with unknown or missing class, malformed addresses, a
    // non-object and a duplicate; files with padded, empty, relative, device, missing and resource
    // paths.
    const QByteArray json = QStringLiteral(
        "{\"subject\":\"  Devis\\r\\nété \",\"body\":\"l1\\r\\nl2\","
        "\"recipients\":[{\"address\":\"a@x.fr\"},{\"address\":\"b@x.fr\",\"class\":\"CC\"},"
        "{\"address\":\"c@x.fr\",\"class\":\"BCC\"},{\"address\":\"d@x.fr\",\"class\":\"other\"},"
        "{\"address\":\"bad address@x.fr\"},{\"address\":\"@x.fr\"},{\"address\":\"<e@x.fr>\"},"
        "\"notanobject\",{\"address\":\"a@x.fr\"}],"
        "\"files\":[{\"path\":\" %1 \",\"name\":\"Rapport final.pdf\"},{\"path\":\"%2\"},"
        "{\"path\":\"%2\",\"name\":\"\"},{\"path\":\"\"},{\"path\":\"relative.txt\"},"
        "{\"path\":\"/dev/zero\"},{\"path\":\"%3\"},{\"path\":\"%4\"}]}")
                                .arg(pdf, txt, FFiles.filePath(QStringLiteral("missing.doc")), kResource)
                                .toUtf8();
    const QString path = Write(QStringLiteral("r.tolvmapi"), json);
    TMapiRequest r;
    ASSERT_TRUE(ReadMapiRequestFile(path, r));
    // Leading and trailing spaces are trimmed, and "\r" and "\n" each become one space, which
    // gives the two spaces between the words.
    EXPECT_EQ(r.Subject, u"Devis  été"_qs);
    // The body keeps its CR LF untouched.
    EXPECT_EQ(r.Body, QStringLiteral("l1\r\nl2"));
    EXPECT_EQ(r.ToText, QStringLiteral("a@x.fr; d@x.fr; a@x.fr"));
    EXPECT_EQ(r.CcText, QStringLiteral("b@x.fr"));
    EXPECT_EQ(r.BccText, QStringLiteral("c@x.fr"));
    // Only the PDF and the two notes.txt entries survive; an empty "name" is treated like a
    // missing one, and both take the file name.
    ASSERT_EQ(r.Files.size(), 3);
    EXPECT_EQ(r.Files[0].Path, pdf);
    EXPECT_EQ(r.Files[0].Name, QStringLiteral("Rapport final.pdf"));
    EXPECT_EQ(r.Files[1].Name, QStringLiteral("notes.txt"));
    EXPECT_EQ(r.Files[2].Name, QStringLiteral("notes.txt"));
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(MapiRequest, BoundsRecipientsAndFiles)
{
    QStringList recipients, files;
    for (int i = 0; i < 250; ++i)
        recipients << QStringLiteral("{\"address\":\"u%1@x.fr\"}").arg(i);
    const QString one = Attachable(QStringLiteral("f.txt"));
    for (int i = 0; i < 120; ++i)
        files << QStringLiteral("{\"path\":\"%1\"}").arg(one);
    const QString path = Write(QStringLiteral("many.tolvmapi"),
                               QStringLiteral("{\"recipients\":[%1],\"files\":[%2]}")
                                   .arg(recipients.join(u','), files.join(u','))
                                   .toUtf8());
    TMapiRequest r;
    ASSERT_TRUE(ReadMapiRequestFile(path, r));
    // Of 250 recipients only the first 200 are kept, so the list ends at u199.
    EXPECT_EQ(r.ToText.split(QStringLiteral("; ")).size(), 200);
    EXPECT_TRUE(r.ToText.endsWith(QStringLiteral("u199@x.fr")));
    // 120 entries naming the same file are cut to 100; repeats are not merged.
    EXPECT_EQ(r.Files.size(), 100);
}

} // namespace

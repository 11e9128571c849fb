// Which file an editor address serves, without a browser: only files inside
// the editor's registered folder, whatever the path tries.

#include "TestEnv.h"
#include "uEditorScheme.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Makes the parent folders first, so fixtures can sit at any depth. The ASSERT inside this void
// helper only leaves the helper, so SetUp goes on after a failed open with the failure already
// recorded.
void WriteFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Each test gets a fresh temporary root. It holds the registered folder, a folder outside it, a
// sibling whose name begins with the registered folder's name, and three symbolic links: to a file
// outside, to a folder outside, and to a file inside.
class EditorScheme : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FTemp = testenv::MakeTempDir();
        FRoot = FTemp->path();
        // The TolviEditor_k1x sibling made below shares this name as a prefix, so a path in it
        // starts with the same text as a path in the registered folder.
        FFolder = FRoot + "/TolviEditor_k1";
        WriteFile(FFolder + "/editor.html", "<html></html>");
        WriteFile(FFolder + "/hugerte/hugerte.min.js", "x");
        WriteFile(FFolder + "/hugerte/skins/skin.min.css", "y");
        WriteFile(FFolder + "/hugerte/langs/fr_FR.js", "z");
        WriteFile(FRoot + "/outside/secret.txt", "secret");
        WriteFile(FRoot + "/TolviEditor_k1x/other.js", "neighbour");
        // Where a link lands decides its result, not its own name: link-out and linkdir lead
        // outside the folder, link-in leads back to editor.html.
        ASSERT_TRUE(QFile::link(FRoot + "/outside/secret.txt", FFolder + "/link-out.txt"));
        ASSERT_TRUE(QFile::link(FRoot + "/outside", FFolder + "/linkdir"));
        ASSERT_TRUE(QFile::link(FFolder + "/editor.html", FFolder + "/link-in.html"));
        // The host "compose" and key "k1" are what EditorFileForUrl looks up. TearDown removes the
        // registration, so the next test starts without it.
        RegisterEditorFolder("compose", "k1", FFolder);
    }
    void TearDown() override { UnregisterEditorFolder("compose", "k1"); }

    // Expected values are canonical paths, with links and ".." resolved, so the "link-in.html"
    // case expects editor.html's own path.
    QString Canonical(const QString &relative) const { return QFileInfo(FFolder + "/" + relative).canonicalFilePath(); }

    std::unique_ptr<QTemporaryDir> FTemp;
    QString FRoot;
    QString FFolder;
};

TEST_F(EditorScheme, ServesOnlyFilesInsideTheEditorsFolder)
{
    struct TCase
    {
        const char *Path; // relative, as written in the address
        const char *Served; // relative file served, or nullptr for "not found"
    };
    const TCase cases[] = {
        {"editor.html", "editor.html"},
        {"hugerte/hugerte.min.js", "hugerte/hugerte.min.js"},
        {"hugerte/skins/skin%2Emin.css", "hugerte/skins/skin.min.css"},
        {"link-in.html", "editor.html"},
        {"../outside/secret.txt", nullptr},
        {"hugerte/../editor.html", nullptr},
        {"%2e%2e/outside/secret.txt", nullptr},
        {"%2E%2E%2Foutside%2Fsecret.txt", nullptr},
        {"hugerte%2Fhugerte.min.js", nullptr},
        {"hugerte%5Chugerte.min.js", nullptr},
        {"hugerte\\hugerte.min.js", nullptr},
        {"..%5Coutside%5Csecret.txt", nullptr},
        {"./editor.html", nullptr},
        {"hugerte//hugerte.min.js", nullptr},
        {"/etc/passwd", nullptr},
        {"%2Fetc%2Fpasswd", nullptr},
        {"../TolviEditor_k1x/other.js", nullptr},
        {"link-out.txt", nullptr},
        {"linkdir/secret.txt", nullptr},
        {"hugerte", nullptr},
        {"missing.js", nullptr},
        {"editor.html%00.js", nullptr},
        {"", nullptr},
    };
    for (const TCase &c : cases) {
        const QString expected = c.Served ? Canonical(c.Served) : QString();
        // Each case must give the same answer resolved straight against the folder and through a
        // full tolv-editor address. The escapes show the rule: "skin%2Emin.css" is served, while
        // "hugerte%2Fhugerte.min.js" and "%2e%2e" segments are refused.
        EXPECT_EQ(ResolveFolderFile(FFolder, c.Path), expected) << c.Path;
        EXPECT_EQ(EditorFileForUrl(QUrl("tolv-editor://compose/k1/" + QString(c.Path))), expected) << c.Path;
    }
}

TEST_F(EditorScheme, AnAddressMustNameARegisteredHostAndKey)
{
    const QString page = Canonical("editor.html");
    // EditorPageUrl builds the address that EditorFileForUrl reads back.
    EXPECT_EQ(EditorFileForUrl(EditorPageUrl("compose", "k1", "editor.html")), page);
    EXPECT_EQ(EditorPageUrl("compose", "k1", "editor.html").toString(), "tolv-editor://compose/k1/editor.html");
    // An upper-case scheme and host still reach the page, while the key stays as registered.
    EXPECT_EQ(EditorFileForUrl(QUrl("TOLV-EDITOR://Compose/k1/editor.html")), page);
    // A wrong host, a wrong key, a key that merely starts with "k1", and an address with no key
    // segment all give "".
    EXPECT_EQ(EditorFileForUrl(QUrl("tolv-editor://signatures/k1/editor.html")), "");
    EXPECT_EQ(EditorFileForUrl(QUrl("tolv-editor://compose/k2/editor.html")), "");
    EXPECT_EQ(EditorFileForUrl(QUrl("tolv-editor://compose/k1x/other.js")), "");
    EXPECT_EQ(EditorFileForUrl(QUrl("tolv-editor://compose/editor.html")), "");
    // Only the tolv-editor scheme is read, even when the host or the real folder path is right.
    EXPECT_EQ(EditorFileForUrl(QUrl("https://compose/k1/editor.html")), "");
    EXPECT_EQ(EditorFileForUrl(QUrl("file://" + FFolder + "/editor.html")), "");
    UnregisterEditorFolder("compose", "k1");
    // Once unregistered, the same address no longer resolves.
    EXPECT_EQ(EditorFileForUrl(QUrl("tolv-editor://compose/k1/editor.html")), "");
}

TEST_F(EditorScheme, FilesGoOutWithTheirContentType)
{
    EXPECT_EQ(EditorContentType(FFolder + "/editor.html"), "text/html");
    EXPECT_EQ(EditorContentType(FFolder + "/hugerte/hugerte.min.js"), "text/javascript");
    EXPECT_EQ(EditorContentType(FFolder + "/hugerte/skins/skin.min.css"), "text/css");
    // LICENSE.TXT is never written in SetUp, so the type comes from the name alone, and an
    // upper-case extension still matches.
    EXPECT_EQ(EditorContentType(FFolder + "/hugerte/LICENSE.TXT"), "text/plain");
}

} // namespace

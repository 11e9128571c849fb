// The local draft file (bytes, reading back, writing that a kill cannot
// truncate) and the JMAP quiet save as a machine of ticks.

#include "uComposeDraftLogic.h"
#include "uOpenWindowsLogic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Lets GoogleTest show a QString in a failed check as its text between double quotes, converted
// with toStdString, instead of its default dump of the object.
inline void PrintTo(const QString &AText, std::ostream *AOut)
{
    *AOut << '"' << AText.toStdString() << '"';
}

namespace {

// A file that cannot be opened reads as an empty array, so a missing file compares equal to an
// empty one in the checks below.
QByteArray ReadAll(const QString &APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(LocalDraftFile, BytesAreAsciiAfterTheMarkInMemberOrder)
{
    struct TCase
    {
        const char *Name;
        // Brace-initialised in the order subject, to, cc, bcc, body, as the expected JSON of each
        // case shows.
        TComposeContent Content;
        QByteArray Expected; // after the byte-order mark
    };
    const TCase cases[] = {
        {"empty message", {}, R"({"mailbox":"a@x.fr","draftId":"{ID}","subject":"","to":"","cc":"","bcc":"","bodyHtml":""})"},
        {"accents and quotes",
         {QStringLiteral("Réunion \"été\""), QStringLiteral("b@x.fr;c@x.fr"), QString(), QString(),
          QStringLiteral("<p>à\\</p>")},
         R"({"mailbox":"a@x.fr","draftId":"{ID}","subject":"R\u00E9union \"\u00E9t\u00E9\"","to":"b@x.fr;c@x.fr",)"
         R"("cc":"","bcc":"","bodyHtml":"<p>\u00E0\\</p>"})"},
        {"controls and a surrogate pair",
         {QStringLiteral("a\tb"), QString(), QString(), QStringLiteral("d@x.fr"),
          QStringLiteral("l1\r\nl2 ") + QString::fromUtf8("\xF0\x9F\x98\x80")},
         R"({"mailbox":"a@x.fr","draftId":"{ID}","subject":"a\u0009b","to":"","cc":"","bcc":"d@x.fr",)"
         R"("bodyHtml":"l1\u000D\u000Al2 \uD83D\uDE00"})"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QByteArray bytes = LocalDraftFileBytes(QStringLiteral("a@x.fr"), QStringLiteral("{ID}"), c.Content);
        // ASSERT rather than EXPECT: without the mark, mid(3) would compare a shifted slice and
        // give misleading failures.
        ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
        EXPECT_EQ(bytes.mid(3), c.Expected);
        // char is signed here, so any byte of 0x80 or more is negative and fails the range check;
        // int(ch) prints its value.
        for (char ch : bytes.mid(3))
            ASSERT_TRUE(ch >= 0x20 && ch < 0x7F) << int(ch);

        // The start-up recovery reads back exactly what was written.
        TLocalDraft back;
        ASSERT_TRUE(ParseLocalDraft(bytes, back));
        EXPECT_EQ(back.Mailbox, QStringLiteral("a@x.fr"));
        EXPECT_EQ(back.DraftId, QStringLiteral("{ID}"));
        EXPECT_EQ(back.Subject, c.Content.Subject);
        EXPECT_EQ(back.To, c.Content.To);
        EXPECT_EQ(back.Bcc, c.Content.Bcc);
        EXPECT_EQ(back.BodyHtml, c.Content.BodyHtml);
    }
}

// The Message-ID of a message whose send ran is kept in the file and read
// back for the next sending; one that could not go into a header again is
// not taken, and a file without it (written before it existed) still reads.
TEST(LocalDraftFile, TheMessageIdIsKeptAndReadBackWhenUsable)
{
    // Written goes into the file as the Message-ID. ReadBack is what ParseLocalDraft must return:
    // the same text when usable, empty when the value is refused.
    struct TCase
    {
        const char *Name;
        QString Written;
        QString ReadBack;
    };
    const QString good = QStringLiteral("<20240611.4f2a.17@example.org>");
    const TCase cases[] = {
        {"none", QString(), QString()},
        {"a Message-ID", good, good},
        {"a line break in it", QStringLiteral("<a@b>\r\nBcc: x@y.fr"), QString()},
        {"a space in it", QStringLiteral("<a b@c.fr>"), QString()},
        {"no angle brackets", QStringLiteral("a@c.fr"), QString()},
        {"no @", QStringLiteral("<abc>"), QString()},
        {"not ASCII", QStringLiteral("<\u00E9t\u00E9@c.fr>"), QString()},
        {"too long", QLatin1Char('<') + QString(300, u'a') + QStringLiteral("@c.fr>"), QString()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // The true passed here is what comes back as Sending.
        const QByteArray bytes = LocalDraftFileBytes(QStringLiteral("a@x.fr"), QStringLiteral("{ID}"),
                                                     {QStringLiteral("Objet"), {}, {}, {}, {}}, {}, true, c.Written);
        // The messageId member is present exactly when Written is non-empty. So the unusable
        // values are written too, and only reading refuses them.
        EXPECT_EQ(bytes.contains("\"messageId\""), !c.Written.isEmpty());
        TLocalDraft back;
        ASSERT_TRUE(ParseLocalDraft(bytes, back));
        EXPECT_EQ(back.MessageId, c.ReadBack);
        EXPECT_TRUE(back.Sending);
        EXPECT_EQ(back.Subject, QStringLiteral("Objet"));
    }
}

// "ab"+"" and "a"+"b" must give different snapshots, so the snapshot cannot be a plain
// concatenation of the fields. Even empty content gives a non-empty snapshot.
TEST(LocalDraftFile, SnapshotKeepsFieldsApart)
{
    // The same characters in different fields are different contents.
    const QString a = ComposeSnapshot({QStringLiteral("ab"), QString(), QString(), QString(), QString()});
    const QString b = ComposeSnapshot({QStringLiteral("a"), QStringLiteral("b"), QString(), QString(), QString()});
    EXPECT_NE(a, b);
    EXPECT_FALSE(ComposeSnapshot({}).isEmpty());
}

// A second write replaces the first, and the file gets no group or other read or write bits. A
// missing folder or an empty path makes the write return false. Afterwards no helper file is left
// beside d.json.
TEST(LocalDraftFile, WriteReplacesTheFileOwnerOnlyAndFailsWithoutAFolder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("d.json"));
    ASSERT_TRUE(WriteLocalDraftFile(path, "first"));
    ASSERT_TRUE(WriteLocalDraftFile(path, "second"));
    EXPECT_EQ(ReadAll(path), QByteArray("second"));
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                                | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    EXPECT_FALSE(WriteLocalDraftFile(dir.filePath(QStringLiteral("missing/d.json")), "x"));
    EXPECT_FALSE(WriteLocalDraftFile(QString(), "x"));
    // Only the file itself is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("d.json")});
}

// A forked child rewrites the draft with a body far over a 4096-byte file-size limit. The kernel
// then kills it with SIGXFSZ partway through. The earlier complete file must survive byte for byte
// and still parse.
TEST(LocalDraftFile, AWriteKilledMidwayLeavesTheLastCompleteFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("d.json"));
    const QByteArray complete = LocalDraftFileBytes(QStringLiteral("a@x.fr"), QStringLiteral("{ID}"),
                                                    {QStringLiteral("Objet"), {}, {}, {}, QStringLiteral("<p>x</p>")});
    ASSERT_TRUE(WriteLocalDraftFile(path, complete));

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The process is killed by the file-size limit in the middle of its write.
        const rlimit noCore{0, 0};
        // A core size of zero keeps the killed child from leaving a core file behind.
        setrlimit(RLIMIT_CORE, &noCore);
        const rlimit small{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &small);
        // The default action of SIGXFSZ ends the process. If the signal were ignored, the write
        // would fail with an error instead and nothing would be cut.
        signal(SIGXFSZ, SIG_DFL);
        TComposeContent big;
        big.BodyHtml = QString(200000, u'z');
        WriteLocalDraftFile(path, LocalDraftFileBytes(QStringLiteral("a@x.fr"), QStringLiteral("{ID}"), big));
        // Reached only if the write was not killed. _exit leaves without running the forked copy's
        // GoogleTest and Qt teardown, and the parent then fails on WIFSIGNALED.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // ASSERT so that WTERMSIG is never read from a normal exit status.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the write was not cut";
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(ReadAll(path), complete);
    TLocalDraft back;
    EXPECT_TRUE(ParseLocalDraft(ReadAll(path), back));
    EXPECT_EQ(back.Subject, QStringLiteral("Objet"));
}

// As the cases show, the first tick sets the reference. A tick is counted when no save runs and
// its content differs from the reference. The third counted tick starts a save, and the saved
// content becomes the new reference. For example, with a, a, b, a, b, b: "a" is the reference, the
// first "b" counts 1, "a" is not counted, the next two "b" ticks count 2 and 3, and the last one
// starts the save.
TEST(JmapQuietSave, SavesOnTheThirdChangedTick)
{
    // Each step: the content of the tick, whether a save runs, whether the
    // tick starts a save; "F" marks a failed save reported before the tick.
    struct TStep
    {
        const char *Content;
        bool Running;
        bool Starts;
        bool FailBefore = false;
    };
    struct TCase
    {
        const char *Name;
        std::vector<TStep> Steps;
    };
    const TCase cases[] = {
        {"the first tick is the reference", {{"a", false, false}, {"b", false, false}, {"c", false, false},
                                             {"d", false, true}}},
        {"equal ticks are not counted",
         {{"a", false, false}, {"a", false, false}, {"b", false, false}, {"a", false, false}, {"b", false, false},
          {"b", false, true}}},
        {"the count survives unchanged ticks and restarts after a save",
         {{"a", false, false}, {"b", false, false}, {"b", false, false}, {"b", false, true}, {"b", false, false},
          {"c", false, false}, {"c", false, false}, {"c", false, true}}},
        {"ticks while a save runs are not counted",
         {{"a", false, false}, {"b", true, false}, {"b", true, false}, {"b", false, false}, {"b", false, false},
          {"b", false, true}}},
        {"after a failure the same content counts again",
         {{"a", false, false}, {"b", false, false}, {"b", false, false}, {"b", false, true},
          {"b", false, false, true}, {"b", false, false}, {"b", false, true}}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TJmapQuietSave machine;
        int i = 0;
        for (const TStep &s : c.Steps) {
            if (s.FailBefore)
                machine.SaveFailed();
            // The tick index in the message tells which step of a case failed.
            EXPECT_EQ(machine.Tick(QString::fromLatin1(s.Content), s.Running), s.Starts) << "tick " << i;
            ++i;
        }
    }
}

// After a failure the reference is the one-character string U+0001. No snapshot equals it, not
// even the one of empty content, so the next ticks count again and the same content is saved once
// more.
TEST(JmapQuietSave, FailureReferenceEqualsNoContent)
{
    TJmapQuietSave machine;
    machine.Tick(QStringLiteral("a"), false);
    machine.SaveFailed();
    EXPECT_EQ(machine.LastServerSnapshot(), QString(QChar(1)));
    EXPECT_NE(machine.LastServerSnapshot(), ComposeSnapshot({}));
}

} // namespace

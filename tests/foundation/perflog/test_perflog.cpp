// The timing log: file format, rotation, switch, and TimedHttp against a real
// loopback server through the HTTP transport.

#include "TestProcess.h"
#include "uPerfLog.h"
#include "uProfiles.h"

#include "HttpsFixture.h"
#include "TestEnv.h"
#include "TestPki.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QByteArray KBomHeader = "\xEF\xBB\xBF" "date;heure;fil;source;operation;cible;duree_ms;attente_ms;resultat\r\n";

// The data lines of a log file, split into their fields.
QList<QStringList> Records(const QString &path)
{
    QByteArray data = ReadAll(path);
    EXPECT_TRUE(data.startsWith(KBomHeader)) << data.left(100).constData();
    data = data.mid(KBomHeader.size());
    QList<QStringList> out;
    for (const QByteArray &line : data.split('\n')) {
        if (line.isEmpty())
            continue;
        EXPECT_TRUE(line.endsWith('\r'));
        out.append(QString::fromUtf8(line.chopped(1)).split(u';'));
    }
    return out;
}

class PerfLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetCurrentProfileName(QStringLiteral("Essai"));
        PerfLogEnabled = true;
        ClearPerfLog();
    }
    void TearDown() override
    {
        SetPerfLogEnabled(false);
        SetCurrentProfileName(QString());
    }
    QString LogPath() const { return PerfLogFilePath(); }
    QString PreviousPath() const { return QDir(CurrentProfileDir()).filePath(QStringLiteral("durees-precedent.csv")); }

    testenv::ScopedDataHome FHome;
};

TEST(PerfLogText, NormalizeUrlForLog)
{
    const QString id25 = QString(25, u'A');
    const QString id24 = QString(24, u'B');
    struct Case { QString In, Out; };
    const Case cases[] = {
        {"https://graph.example.com/v1.0/users/a@b.fr/messages?$top=10&token=secret",
         "https://graph.example.com/v1.0/users/a@b.fr/messages"},
        {"https://h.example/p#frag?x", "https://h.example/p"},
        {"https://user:pass@host.example:8443/path", "https://host.example:8443/path"},
        {"https://a@b@host.example", "https://host.example"},
        {"https://h.example/messages/" + id25 + "/attachments", "https://h.example/messages/<id>/attachments"},
        {"https://h.example/messages/" + id24, "https://h.example/messages/" + id24},
        {"https://h.example/users/" + id25 + "@x.fr/" + id25 + "%40x.fr", "https://h.example/users/" + id25 + "@x.fr/" + id25 + "%40x.fr"},
        {"h.example:80/a/" + id25, "h.example:80/a/<id>"},
        {"user@h.example", "h.example"},
        {"https://h.example", "https://h.example"},
        {"https://h.example/", "https://h.example/"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NormalizeUrlForLog(c.In), c.Out) << c.In.toStdString();
}

TEST(PerfLogText, CsvFieldAndElapsed)
{
    EXPECT_EQ(PerfCsvField(QStringLiteral("a;b\r\nc\nd\re")), QStringLiteral("a,b  c d e"));
    const qint64 t0 = PerfStart();
    EXPECT_GE(PerfElapsedMs(t0), 0);
    EXPECT_LT(PerfElapsedMs(t0), 60000);
}

TEST_F(PerfLogTest, LineFieldsThreadWordAndCleaning)
{
    PerfLogWrite("IMAP", "SELECT", "moi imap.example.org", PerfStart(), "OK", -1);
    std::thread worker([] { PerfLogWrite("SMTP;x", "EN\r\nVOI", "a;b", PerfStart(), "ERREUR\nreseau", 250); });
    worker.join();

    const QList<QStringList> lines = Records(LogPath());
    ASSERT_EQ(lines.size(), 2);
    for (const QStringList &f : lines) {
        ASSERT_EQ(f.size(), 9) << f.join(u'|').toStdString();
        EXPECT_TRUE(QDate::fromString(f[0], QStringLiteral("yyyy-MM-dd")).isValid()) << f[0].toStdString();
        EXPECT_TRUE(QTime::fromString(f[1], QStringLiteral("HH:mm:ss.zzz")).isValid()) << f[1].toStdString();
        bool ok = false;
        f[6].toLongLong(&ok);
        EXPECT_TRUE(ok);
    }
    EXPECT_EQ(lines[0].mid(2, 4), (QStringList{"interface", "IMAP", "SELECT", "moi imap.example.org"}));
    EXPECT_EQ(lines[0][7], QString()) << "a negative wait leaves the field empty";
    EXPECT_EQ(lines[0][8], QStringLiteral("OK"));
    EXPECT_EQ(lines[1].mid(2, 3), (QStringList{"fond", "SMTP,x", "EN  VOI"}));
    EXPECT_EQ(lines[1][5], QStringLiteral("a,b"));
    EXPECT_EQ(lines[1][7], QStringLiteral("250"));
    EXPECT_EQ(lines[1][8], QStringLiteral("ERREUR reseau"));
}

TEST_F(PerfLogTest, SwitchedOffWritesNothingAndDeletesBothFiles)
{
    PerfLogWrite("IMAP", "NOOP", "x", PerfStart(), "OK", -1);
    QFile prev(PreviousPath());
    ASSERT_TRUE(prev.open(QIODevice::WriteOnly));
    prev.close();
    ASSERT_TRUE(QFile::exists(LogPath()));

    SetPerfLogEnabled(false);
    EXPECT_FALSE(QFile::exists(LogPath()));
    EXPECT_FALSE(QFile::exists(PreviousPath()));
    PerfLogWrite("IMAP", "NOOP", "x", PerfStart(), "OK", -1);
    EXPECT_FALSE(QFile::exists(LogPath()));

    SetPerfLogEnabled(true);
    PerfLogWrite("IMAP", "NOOP", "x", PerfStart(), "OK", -1);
    EXPECT_EQ(Records(LogPath()).size(), 1) << "a new file with the header";
}

TEST_F(PerfLogTest, RotationAboveTheSizeLimit)
{
    // A file of exactly the limit still receives the next line.
    {
        QFile f(LogPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(KBomHeader);
        QByteArray filler(PerfLogMaxSize - KBomHeader.size(), 'x');
        for (qsizetype i = 1000; i < filler.size(); i += 1000)
            filler[i - 2] = '\r', filler[i - 1] = '\n';
        f.write(filler);
    }
    ASSERT_EQ(QFileInfo(LogPath()).size(), PerfLogMaxSize);
    PerfLogWrite("Graph", "GET", "one", PerfStart(), "HTTP 200", -1);
    const qint64 grown = QFileInfo(LogPath()).size();
    EXPECT_GT(grown, PerfLogMaxSize);
    EXPECT_FALSE(QFile::exists(PreviousPath()));

    // Now larger: the next line starts a fresh file, the old content moves aside.
    QFile stale(PreviousPath());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("older generation");
    stale.close();
    PerfLogWrite("Graph", "GET", "two", PerfStart(), "HTTP 200", -1);
    const QList<QStringList> fresh = Records(LogPath());
    ASSERT_EQ(fresh.size(), 1);
    EXPECT_EQ(fresh[0][5], QStringLiteral("two"));
    EXPECT_EQ(QFileInfo(PreviousPath()).size(), grown) << "only one older generation is kept";
    EXPECT_TRUE(ReadAll(PreviousPath()).contains(";one;"));
}

TEST_F(PerfLogTest, RotationThatCannotMoveTheOldLogKeepsIt)
{
    {
        QFile f(LogPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(KBomHeader);
        f.write(QByteArray(PerfLogMaxSize, 'x'));
    }
    // The previous generation's name is held by a folder that cannot be removed.
    ASSERT_TRUE(QDir().mkpath(PreviousPath() + "/occupe"));
    PerfLogWrite("Graph", "GET", "after", PerfStart(), "HTTP 200", -1);
    const QByteArray data = ReadAll(LogPath());
    EXPECT_TRUE(data.startsWith(KBomHeader + "xxxx")) << "the old lines are not lost";
    EXPECT_TRUE(data.endsWith("HTTP 200\r\n") && data.contains(";after;"));
    QDir(PreviousPath()).removeRecursively();
}

TEST_F(PerfLogTest, LinesOfManyThreadsNeverInterleave)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                PerfLogWrite("JMAP", QStringLiteral("op%1").arg(t), QStringLiteral("cible %1").arg(i), PerfStart(),
                             "OK", i);
        });
    for (auto &t : threads)
        t.join();
    const QList<QStringList> lines = Records(LogPath());
    ASSERT_EQ(lines.size(), 400);
    for (const QStringList &f : lines) {
        ASSERT_EQ(f.size(), 9);
        EXPECT_EQ(f[2], QStringLiteral("fond"));
        EXPECT_EQ(f[8], QStringLiteral("OK"));
    }
}

int ClosedPort()
{
    // Nothing listens on a port that was bound and released.
    return testenv::FreeLoopbackPort();
}

TEST_F(PerfLogTest, TimedHttpThroughTheTransport)
{
    HttpsFixture web;
    web.On("GET", "/ok", [](const TFixtureRequest &) { return TFixtureResponse::Text(200, "fine"); });
    web.Script("GET", "/missing", TFixtureResponse::Text(404, "no"));
    web.Script("POST", "/broken", TFixtureResponse::Text(500, "oops"));
    THttpClient client;
    client.SetCaFile(TestPki::Instance().CaFile());
    const QString longId = QString(40, u'Z');

    // Every status is an answer, logged and returned unchanged.
    THttpResponse r = TimedHttp("Graph", "GET dossier", web.Url("/ok?$select=id&access_token=secret"),
                                [&] { return client.Get(web.Url("/ok")); });
    EXPECT_EQ(r.Body, "fine");
    r = TimedHttp("Graph", "GET message", web.Url("/missing/" + longId + "/a@b.fr"),
                  [&] { return client.Get(web.Url("/missing")); }, 1500);
    EXPECT_EQ(r.StatusCode, 404);
    r = TimedHttp("OAuth", "POST jeton",
                  QStringLiteral("https://moi:motdepasse@127.0.0.1:%1/broken").arg(web.Port()),
                  [&] { return client.Post(web.Url("/broken"), "grant_type=x"); });
    EXPECT_EQ(r.StatusCode, 500);
    EXPECT_EQ(r.Body, "oops");

    // A refused connection is logged with the class, then raised unchanged.
    const QString refused = QStringLiteral("https://127.0.0.1:%1/token").arg(ClosedPort());
    EXPECT_THROW(TimedHttp("JMAP", "POST", refused, [&] { return client.Get(refused); }), EHttpTransportError);

    // Something that is not one of the program's errors passes without a line.
    EXPECT_THROW(TimedHttp("JMAP", "GET", refused, []() -> THttpResponse { throw std::runtime_error("x"); }),
                 std::runtime_error);

    // From a worker thread.
    std::thread worker([&] {
        TimedHttp("EWS", "POST", web.Url("/ok"), [&] { return client.Get(web.Url("/ok")); });
    });
    worker.join();

    const QList<QStringList> lines = Records(LogPath());
    ASSERT_EQ(lines.size(), 5);
    const QString base = QStringLiteral("https://127.0.0.1:%1").arg(web.Port());
    struct Expect { QString Thread, Source, Operation, Target, Wait, Result; };
    const Expect expected[] = {
        {"interface", "Graph", "GET dossier", base + "/ok", "", "HTTP 200"},
        {"interface", "Graph", "GET message", base + "/missing/<id>/a@b.fr", "1500", "HTTP 404"},
        {"interface", "OAuth", "POST jeton", base + "/broken", "", "HTTP 500"},
        {"interface", "JMAP", "POST", refused, "", "ERREUR EHttpTransportError"},
        {"fond", "EWS", "POST", base + "/ok", "", "HTTP 200"},
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const QStringList &f = lines[i];
        ASSERT_EQ(f.size(), 9);
        EXPECT_EQ(f[2], expected[i].Thread);
        EXPECT_EQ(f[3], expected[i].Source);
        EXPECT_EQ(f[4], expected[i].Operation);
        EXPECT_EQ(f[5], expected[i].Target);
        EXPECT_EQ(f[7], expected[i].Wait);
        EXPECT_EQ(f[8], expected[i].Result);
    }
    EXPECT_FALSE(ReadAll(LogPath()).contains("secret"));
    EXPECT_FALSE(ReadAll(LogPath()).contains("motdepasse"));
}

TEST_F(PerfLogTest, FailuresOnlyLoseTheLine)
{
    // The log's place is taken by a folder: nothing is written, nothing raised.
    ASSERT_TRUE(QDir().mkpath(LogPath()));
    EXPECT_NO_THROW(PerfLogWrite("IMAP", "NOOP", "x", PerfStart(), "OK", -1));
    EXPECT_TRUE(QFileInfo(LogPath()).isDir());
    EXPECT_NO_THROW(ClearPerfLog());
    QDir(LogPath()).removeRecursively();
}

} // namespace

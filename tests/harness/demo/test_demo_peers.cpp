// The demonstration's peers start, write a profile whose account reaches them,
// and serve the sample mailbox over verified TLS.

#include "TestProcess.h"
#include "uAppDatabase.h"
#include "uImapClient.h"
#include "uImapVault.h"
#include "uProfiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Sets an environment variable for its lifetime, then puts back the old value, or unsets it if it
// had none.
class ScopedEnv
{
public:
    // Whether the variable was set is read before qputenv, so a variable that was unset ends unset
    // rather than empty.
    ScopedEnv(const char *name, const QByteArray &value) : FName(name), FHad(qEnvironmentVariableIsSet(name))
    {
        FOld = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedEnv() { FHad ? qputenv(FName, FOld) : qunsetenv(FName); }

private:
    const char *FName;
    bool FHad;
    QByteArray FOld;
};

TEST(DemoPeers, ServeTheSampleMailboxOfTheWrittenProfile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString log = dir.filePath(QStringLiteral("peers.log"));
    testenv::TestChild peers;
    // The peers program writes its data under data for the profile Démo and sends its output to
    // log, the only channel read back.
    peers.Start(QStringLiteral(TOLV_DEMO_PEERS), {dir.filePath(QStringLiteral("data")), QStringLiteral("Démo")}, log);

    QString ca;
    QElapsedTimer waited;
    waited.start();
    // Polls the log every 100 ms, for up to a minute, until READY appears. It then takes the CA
    // file path from the SSL_CERT_FILE= line, after its 14-character prefix.
    while (waited.elapsed() < 60000) {
        QFile f(log);
        if (f.open(QIODevice::ReadOnly)) {
            const QString text = QString::fromUtf8(f.readAll());
            if (text.contains(QStringLiteral("READY\n"))) {
                for (const QString &line : text.split(u'\n'))
                    if (line.startsWith(QStringLiteral("SSL_CERT_FILE=")))
                        ca = line.mid(14);
                break;
            }
        }
        // Stops waiting at once if the peers process has exited.
        ASSERT_TRUE(peers.Running()) << "the demo peers ended early";
        QThread::msleep(100);
    }
    ASSERT_FALSE(ca.isEmpty()) << "no READY line within a minute";

    // From here, profile settings are read from the peers' data directory, and TLS checks trust
    // their certificate authority.
    ScopedEnv data("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    ScopedEnv trust("SSL_CERT_FILE", QFile::encodeName(ca));
    CloseDatabase();
    SetCurrentProfileName(QStringLiteral("Démo"));
    EXPECT_EQ(GetDefaultProfile(), QStringLiteral("Démo"));
    const QList<TImapAccountConfig> accounts = LoadImapAccountConfigs();
    EXPECT_EQ(ReadSetting(QStringLiteral("App"), QStringLiteral("DefaultMailbox"), QString()),
              QStringLiteral("demo@tolvane.test")) << "the program opens the demonstration account";
    // The database is closed and the profile name cleared before the ASSERT below, so a failed
    // count still leaves no profile selected for later tests.
    CloseDatabase();
    SetCurrentProfileName(QString());
    ASSERT_EQ(accounts.size(), 2);
    const TImapAccountConfig &a = accounts.first();
    EXPECT_EQ(a.DisplayName, QStringLiteral("Démo"));

    TImapClient imap(a.ImapHost, quint16(a.ImapPort), a.ImapUseTls, a.ImapUseStartTls, a.Login, a.Password);
    imap.Connect();
    const int inbox = imap.SelectFolder(QStringLiteral("INBOX")).ExistsCount;
    EXPECT_GT(inbox, 100) << "a few hundred messages, most in the inbox";
    const int unseen = imap.GetUnseenCount(QStringLiteral("INBOX"));
    EXPECT_GT(unseen, 3);
    EXPECT_LT(unseen, inbox);
    // Sequence numbers follow the dates: the newest message comes last.
    const QList<TImapMessageHeader> ends = imap.FetchMessageList(1, 1, false) + imap.FetchMessageList(inbox, inbox, false);
    QDateTime first, last;
    ASSERT_TRUE(ParseRfc2822Date(ends[0].InternalDate, first));
    ASSERT_TRUE(ParseRfc2822Date(ends[1].InternalDate, last));
    EXPECT_LT(first, last);
    QStringList names;
    for (const TImapFolder &f : imap.ListFolders())
        names << f.Name;
    // Folder names are compared exactly as ListFolders returns them, without decoding.
    for (const char *folder : {"Projets", "Projets/Garonne", "R&AOk-unions", "Factures", "Sent"})
        EXPECT_TRUE(names.contains(QLatin1String(folder))) << folder;
    imap.Logout();

    // The second account is reached with its own client; it only needs an inbox of more than 20
    // messages.
    const TImapAccountConfig &b = accounts.last();
    TImapClient second(b.ImapHost, quint16(b.ImapPort), b.ImapUseTls, b.ImapUseStartTls, b.Login, b.Password);
    second.Connect();
    EXPECT_GT(second.SelectFolder(QStringLiteral("INBOX")).ExistsCount, 20);
    second.Logout();

    peers.Stop();
    EXPECT_FALSE(peers.Running());
}

} // namespace

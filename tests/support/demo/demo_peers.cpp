// Starts the loopback peers of the demonstration and writes a profile whose
// accounts point at them, then keeps the peers running until its standard
// input closes, when that is a pipe, or it is told to stop (SIGTERM, SIGINT).
//
//   tolv-demo-peers DATA_HOME [PROFILE] [--perf-log] [--accounts FILE] [--servers DIR]
//
// --perf-log turns the profile's timing log on.
// --accounts writes the accounts that the demonstration's organisation hands
// out at sign-in: the two IMAP accounts and, where Cyrus can run (as root),
// a JMAP account served by it.
// --servers keeps the servers' data (mail, calendars, the JMAP mailboxes)
// and their ports in DIR: a later start on the same DIR serves them again,
// seeds nothing and leaves the profile as the program left it.
// DATA_HOME becomes XDG_DATA_HOME of the profile written; the program prints
// "SSL_CERT_FILE=<test CA>" and then "READY" on standard output. Mail sent
// through the demo SMTP server to the demo address is delivered to its inbox;
// Cyrus submits the JMAP account's mail there too, on the server's plain
// relay port (loopback only).

#include "DovecotServer.h"
#include "RadicaleServer.h"
#include "SmtpTestServer.h"
#include "TestPki.h"
#include "demo_accounts.h"
#include "demo_mail.h"
#include "demo_ports.h"
#include "uAppDatabase.h"
#include "uImapVault.h"
#include "uProfiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <stdexcept>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString DemoUser = QStringLiteral("demo");
const QString DemoPassword = QStringLiteral("demo");
const QString DemoAddress = QStringLiteral("demo@tolvane.test");
// The second account: the accounts department's shared mailbox.
const QString ComptaUser = QStringLiteral("compta");
const QString ComptaPassword = QStringLiteral("compta");
const QString ComptaAddress = QStringLiteral("compta@tolvane.test");
// The JMAP account's user.
const QString JmapUser = QStringLiteral("equipe");
const QString JmapPassword = QStringLiteral("equipe");

// Stores the messages oldest first (so that sequence numbers follow the
// dates), one session per folder.
void SeedMailbox(DovecotServer &imap, const QString &user, QList<TDemoMessage> messages)
{
    std::stable_sort(messages.begin(), messages.end(), [](const TDemoMessage &a, const TDemoMessage &b) {
        return a.When < b.When;
    });
    QStringList order;
    QHash<QString, QList<DovecotSeedItem>> byFolder;
    for (const TDemoMessage &m : messages) {
        if (!byFolder.contains(m.Folder))
            order << m.Folder;
        byFolder[m.Folder].append({m.Bytes, m.Flags, m.InternalDate});
    }
    for (const QString &folder : order)
        imap.SeedItems(user, folder, byFolder.value(folder));
}

int StopPipe[2] = {-1, -1};

// Only an async-signal-safe write here; the event loop reads the pipe.
void Stop(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(StopPipe[1], &byte, 1);
}

// Sample calendars of the demo account around the current week: a weekly
// meeting and a workshop over it, a lunch and a review over it, a monthly
// review, all-day events of one and two days, and a call in ten minutes
// whose reminder is due at once.
void SeedCalendars(RadicaleServer &dav)
{
    dav.MakeCalendar(DemoUser, QStringLiteral("agenda"), QStringLiteral("Agenda"));
    dav.MakeCalendar(DemoUser, QStringLiteral("equipe"), QStringLiteral("Équipe"));
    const QDate monday = QDate::currentDate().addDays(1 - QDate::currentDate().dayOfWeek());
    const auto day = [&](int AOffset) { return monday.addDays(AOffset).toString(QStringLiteral("yyyyMMdd")); };
    const QDateTime callStart = QDateTime::currentDateTimeUtc().addSecs(600);
    const auto utc = [](const QDateTime &AValue) { return AValue.toString(QStringLiteral("yyyyMMddTHHmm00Z")); };
    struct TSample { const char *Calendar; const char *Uid; QString Body; };
    const TSample samples[] = {
        {"agenda", "demo-weekly", QStringLiteral("DTSTART;TZID=Europe/Paris:%1T093000\r\nDTEND;TZID=Europe/Paris:%1T100000\r\n"
                                                 "RRULE:FREQ=WEEKLY;BYDAY=MO\r\nSUMMARY:Point d'équipe\r\nLOCATION:Salle Rivoli\r\n"
                                                 "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Rappel\r\nTRIGGER:-PT10M\r\nEND:VALARM\r\n")
                                      .arg(day(0))},
        {"agenda", "demo-lunch", QStringLiteral("DTSTART;TZID=Europe/Paris:%1T123000\r\nDTEND;TZID=Europe/Paris:%1T140000\r\n"
                                                "SUMMARY:Déjeuner client\r\n").arg(day(2))},
        {"agenda", "demo-day", QStringLiteral("DTSTART;VALUE=DATE:%1\r\nDTEND;VALUE=DATE:%2\r\nSUMMARY:Formation\r\n")
                                   .arg(day(3), day(4))},
        {"equipe", "demo-review", QStringLiteral("DTSTART;TZID=Europe/Paris:%1T160000\r\nDTEND;TZID=Europe/Paris:%1T170000\r\n"
                                                 "RRULE:FREQ=MONTHLY;BYDAY=-1FR\r\nSUMMARY:Revue du mois\r\n").arg(day(4))},
        {"equipe", "demo-workshop", QStringLiteral("DTSTART;TZID=Europe/Paris:%1T090000\r\nDTEND;TZID=Europe/Paris:%1T110000\r\n"
                                                   "SUMMARY:Atelier sécurité\r\nLOCATION:Salle Opéra\r\n").arg(day(0))},
        {"equipe", "demo-code-review", QStringLiteral("DTSTART;TZID=Europe/Paris:%1T133000\r\nDTEND;TZID=Europe/Paris:%1T150000\r\n"
                                                      "SUMMARY:Revue de code\r\n").arg(day(2))},
        {"equipe", "demo-seminar", QStringLiteral("DTSTART;VALUE=DATE:%1\r\nDTEND;VALUE=DATE:%2\r\nSUMMARY:Séminaire\r\n")
                                       .arg(day(2), day(4))},
        {"agenda", "demo-call", QStringLiteral("DTSTART:%1\r\nDTEND:%2\r\nSUMMARY:Appel fournisseur\r\n"
                                               "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Rappel\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n")
                                    .arg(utc(callStart), utc(callStart.addSecs(1800)))},
    };
    for (const TSample &s : samples) {
        const QString body = s.Body;
        const QByteArray ics = (QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tolvmel//FR\r\n"
                                               "BEGIN:VTIMEZONE\r\nTZID:Europe/Paris\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\n"
                                               "TZOFFSETTO:+0200\r\nDTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
                                               "END:DAYLIGHT\r\nBEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
                                               "DTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\n"
                                               "END:VTIMEZONE\r\nBEGIN:VEVENT\r\nUID:") +
                                QLatin1String(s.Uid) + QStringLiteral("\r\nDTSTAMP:20240101T000000Z\r\n") + body +
                                QStringLiteral("END:VEVENT\r\nEND:VCALENDAR\r\n"))
                                   .toUtf8();
        const int status = dav.Request(DemoUser, QStringLiteral("PUT"),
                    QStringLiteral("/%1/%2/%3.ics").arg(DemoUser, QLatin1String(s.Calendar), QLatin1String(s.Uid)), ics,
                    {QStringLiteral("Content-Type: text/calendar; charset=utf-8")});
        if (status != 201)
            throw std::runtime_error("the demo calendar refused a sample event");
    }
}

// The demo's two accounts on these servers.
QList<TImapAccountConfig> DemoAccounts(const DovecotServer &imap, const SmtpTestServer &smtp, const RadicaleServer &dav)
{
    const auto make = [&](const QString &AName, const QString &AAddress, const QString &AUser,
                          const QString &APassword) {
        TImapAccountConfig a;
        a.DisplayName = AName;
        a.EmailAddress = AAddress;
        a.Login = AUser;
        a.Password = APassword;
        a.ImapHost = imap.Host();
        a.ImapPort = imap.ImapsPort();
        a.ImapUseTls = true;
        a.SmtpHost = QStringLiteral("127.0.0.1");
        a.SmtpPort = smtp.Port();
        a.SmtpUseStartTls = true;
        a.AuthType = QStringLiteral("password");
        return a;
    };
    TImapAccountConfig account = make(QStringLiteral("Démo"), DemoAddress, DemoUser, DemoPassword);
    account.CalDavUrl = dav.BaseUrl() + QLatin1Char('/') + DemoUser + QLatin1Char('/');
    // A second address of the same mailbox to send from (its own signatures).
    account.Aliases = {QStringLiteral("contact@tolvane.test")};
    return {account, make(QStringLiteral("Comptabilité"), ComptaAddress, ComptaUser, ComptaPassword)};
}

void WriteProfile(const QString &profile, const QList<TImapAccountConfig> &accounts, const RadicaleServer &dav,
                  bool perfLog)
{
    SetCurrentProfileName(profile);
    SaveImapAccountConfigs(accounts);
    // Both calendars are activated and shown in the calendar tab.
    const QString calendars = QStringLiteral("%1|%2/%3/agenda/;%1|%2/%3/equipe/").arg(DemoAddress, dav.BaseUrl(), DemoUser);
    WriteSetting(QStringLiteral("App"), QStringLiteral("CalendarActivatedIds"), calendars);
    WriteSetting(QStringLiteral("App"), QStringLiteral("CalendarCheckedMailboxes"), calendars);
    // The team's calendar in a colour of its own (light blue, as a 0x00BBGGRR number).
    WriteSetting(QStringLiteral("App"), QStringLiteral("CalendarColorOverrides"),
                 QStringLiteral("%1|%2/%3/equipe/=%4").arg(DemoAddress, dav.BaseUrl(), DemoUser).arg(0x00F7D5B7));
    // The upcoming-events panel is shown beside the mail.
    WriteSetting(QStringLiteral("App"), QStringLiteral("MailUpcomingPanelVisible"), QStringLiteral("True"));
    // The program opens the demonstration account at start.
    WriteSetting(QStringLiteral("App"), QStringLiteral("DefaultMailbox"), DemoAddress);
    // Addresses the demonstration user has already written to, for the
    // recipient suggestions (stored form: address, name, uses, last use,
    // last change, deletion mark).
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const struct
    {
        const char *Address, *Name;
        int Uses;
        int DaysAgo;
    } collected[] = {
        {"claire.martin@exemple.fr", "Claire Martin", 12, 1},  {"julien.petit@exemple.fr", "Julien Petit", 7, 2},
        {"amelie.roux@exemple.fr", "Amélie Roux", 4, 5},       {"marc.lefevre@exemple.fr", "Marc Lefèvre", 3, 9},
        {"sophie.bernard@exemple.fr", "Sophie Bernard", 2, 3}, {"helene.dubois@exemple.fr", "Hélène Dubois", 1, 20},
        {"compta@exemple.fr", "Service comptable", 5, 4},
    };
    QString collectedText;
    for (const auto &c : collected) {
        const qint64 last = now - qint64(c.DaysAgo) * 86400;
        collectedText += QStringLiteral("%1\t%2\t%3\t%4\t%4\t0\n")
                             .arg(QString::fromUtf8(c.Address), QString::fromUtf8(c.Name))
                             .arg(c.Uses)
                             .arg(last);
    }
    WriteSetting(QStringLiteral("Contacts"), QStringLiteral("Collected"), collectedText);
    if (perfLog)
        WriteSetting(QStringLiteral("App"), QStringLiteral("PerfLog"), QStringLiteral("1"));
    SetDefaultProfile(profile);
    CloseDatabase();
}

// As root the mail servers run as their own system users: they must be able
// to pass through every folder above the one their data is kept in.
bool ReachableByServers(const QString &AFolder)
{
    if (::geteuid() != 0)
        return true;
    for (QDir dir(AFolder);; ) {
        struct stat st {};
        if (::stat(QFile::encodeName(dir.absolutePath()).constData(), &st) != 0 || !(st.st_mode & S_IXOTH))
            return false;
        if (dir.isRoot() || !dir.cdUp())
            return true;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool perfLog = args.removeAll(QStringLiteral("--perf-log")) > 0;
    const auto option = [&](const QString &AName) {
        QString value;
        if (const qsizetype at = args.indexOf(AName); at > 0 && at + 1 < args.size()) {
            value = args.at(at + 1);
            args.remove(at, 2);
        }
        return value;
    };
    const QString accountsFile = option(QStringLiteral("--accounts"));
    QString serversDir = option(QStringLiteral("--servers"));
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: tolv-demo-peers DATA_HOME [PROFILE] [--perf-log] [--accounts FILE] [--servers DIR]\n");
        return 2;
    }
    const QString dataHome = QDir(args.at(1)).absolutePath();
    const QString profile = args.size() > 2 ? args.at(2) : QStringLiteral("Démo");
    QDir().mkpath(dataHome);
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));

    try {
        // Kept servers: their folders and ports from the last start, when it
        // got as far as writing the profile; else everything made anew.
        std::unique_ptr<TDemoPorts> ports;
        bool reuse = false;
        const auto folder = [&](const char *AName) {
            return ports ? serversDir + QLatin1Char('/') + QLatin1String(AName) : QString();
        };
        if (!serversDir.isEmpty()) {
            serversDir = QDir(serversDir).absolutePath();
            QDir().mkpath(serversDir);
            if (!ReachableByServers(serversDir))
                throw std::runtime_error(qPrintable(
                    QStringLiteral("the mail servers' system users cannot reach %1: every folder above it must let "
                                   "others through (chmod o+x)")
                        .arg(serversDir)));
            reuse = QFile::exists(serversDir + QStringLiteral("/ready"));
            if (!reuse)
                for (const char *sub : {"imap", "caldav", "jmap"})
                    QDir(serversDir + QLatin1Char('/') + QLatin1String(sub)).removeRecursively();
            ports = std::make_unique<TDemoPorts>(serversDir + QStringLiteral("/ports.json"));
        }
        const auto port = [&](const char *AName) { return ports ? ports->Port(QLatin1String(AName)) : quint16(0); };

        DovecotOptions imapOptions;
        imapOptions.Users = {{DemoUser, DemoPassword}, {ComptaUser, ComptaPassword}};
        imapOptions.Folder = folder("imap");
        imapOptions.ImapPort = port("imap");
        imapOptions.ImapsPort = port("imaps");
        DovecotServer imap(imapOptions);
        SmtpOptions smtpOptions;
        smtpOptions.Users = {{DemoUser, DemoPassword}, {ComptaUser, ComptaPassword}};
        smtpOptions.Port = port("smtp");
        // Cyrus submits the JMAP account's mail on a plain port of its own.
        smtpOptions.Relay = true;
        smtpOptions.RelayPort = port("smtp-relay");
        SmtpTestServer smtp(smtpOptions);
        RadicaleServer dav({{DemoUser, DemoPassword}}, folder("caldav"), port("caldav"));
        const QList<TImapAccountConfig> accounts = DemoAccounts(imap, smtp, dav);
        if (!reuse) {
            SeedCalendars(dav);
            const QDateTime now = QDateTime::currentDateTimeUtc();
            SeedMailbox(imap, DemoUser, DemoMessages(DemoAddress, now) + DemoBulkMessages(DemoAddress, now, 300, 1));
            SeedMailbox(imap, ComptaUser, DemoBulkMessages(ComptaAddress, now, 120, 2));
            WriteProfile(profile, accounts, dav, perfLog);
        }
        std::unique_ptr<CyrusJmapServer> jmap;
        if (!accountsFile.isEmpty()) {
            const TDemoJmapAccount team{QStringLiteral("Équipe (JMAP)"), QStringLiteral("equipe@tolvane.test"),
                                        JmapUser, JmapPassword};
            CyrusJmapOptions jmapOptions;
            jmapOptions.SmtpPort = smtp.RelayPort();
            jmapOptions.Folder = folder("jmap");
            jmapOptions.HttpsPort = port("jmap-https");
            jmapOptions.ImapPort = port("jmap-imap");
            jmapOptions.ImapsPort = port("jmap-imaps");
            jmap = StartDemoJmap(team, jmapOptions, reuse);
            if (!WriteDemoAccounts(accountsFile, accounts, jmap ? jmap->BaseUrl() : QString(), team))
                throw std::runtime_error("cannot write the accounts file");
        }
        if (ports && !reuse) {
            QFile ready(serversDir + QStringLiteral("/ready"));
            if (!ready.open(QIODevice::WriteOnly))
                throw std::runtime_error("cannot mark the kept servers ready");
        }

        std::printf("SSL_CERT_FILE=%s\nREADY\n", qPrintable(TestPki::Instance().CaFile()));
        std::fflush(stdout);

        // Mail sent to the demo address arrives in its inbox.
        qsizetype delivered = 0;
        QTimer deliver;
        QObject::connect(&deliver, &QTimer::timeout, [&] {
            const QList<TSmtpMessage> sent = smtp.Messages();
            for (; delivered < sent.size(); ++delivered) {
                for (const QString &rcpt : sent[delivered].RcptTos)
                    if (rcpt.compare(DemoAddress, Qt::CaseInsensitive) == 0) {
                        imap.Seed(DemoUser, QStringLiteral("INBOX"), sent[delivered].Content);
                        break;
                    }
            }
        });
        deliver.start(1000);

        // When started with a pipe as input (scripts/run.sh), the end of the
        // pipe ends the peers too, even if the script itself was killed.
        struct stat in {};
        std::unique_ptr<QSocketNotifier> input;
        if (::fstat(STDIN_FILENO, &in) == 0 && S_ISFIFO(in.st_mode)) {
            input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
            QObject::connect(input.get(), &QSocketNotifier::activated, [] {
                char buf[256];
                if (::read(STDIN_FILENO, buf, sizeof buf) <= 0)
                    QCoreApplication::quit();
            });
        }
        if (::pipe(StopPipe) != 0)
            throw std::runtime_error("pipe");
        QSocketNotifier stop(StopPipe[0], QSocketNotifier::Read);
        QObject::connect(&stop, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
        std::signal(SIGTERM, Stop);
        std::signal(SIGINT, Stop);
        return app.exec();
    } catch (const Exception &e) {
        std::fprintf(stderr, "tolv-demo-peers: %s\n", qPrintable(e.Message()));
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tolv-demo-peers: %s\n", e.what());
        return 1;
    }
}

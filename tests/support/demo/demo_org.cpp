// A demo organisation on 127.0.0.1 for scripts/run.sh --demo: the directory,
// the organisation server, the web space and the update server of the test
// harness, serving organisation code "DEMO" with the user "demo" / "demo".
//
//   tolv-demo-org [--app-ini PATH] [--accounts FILE] [--info FILE] [--state DIR]
//
// --app-ini  writes the directory and update addresses, the demo's public
//            key and the Microsoft endpoints of its tenant into that app.ini,
//            so the program trusts this organisation and reaches the tenant;
// --accounts a JSON object {"imapAccounts": [...], "jmapAccounts": [...]}
//            handed out at sign-in (the demo's own mail peers); mail that the
//            tenant sends outside goes through the SMTP server of the account
//            demo@tolvane.test to its inbox;
// Every sign-in also hands out the demo's Microsoft 365 tenant, whose token
// endpoint and Graph service this server answers too (demo_graph.h).
// --info     writes {"directoryUrl", "serverUrl", "caFile", "publicKey"};
// --state    keeps, in that folder, the server's port, the device token given
//            at sign-in with the shared data pushed since, and the tenant's
//            mailboxes: a server started again on it knows the signed-in
//            program and its mail.
// Runs until SIGTERM or SIGINT. Clients must trust the test CA (caFile), for
// example through CURL_CA_BUNDLE.

#include "OrgFixture.h"
#include "demo_graph.h"
#include "demo_ports.h"

#include "uSmtpClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

using TJson = OrgFixture::TJson;

const QString kDemoAddress = QStringLiteral("demo@tolvane.test");

volatile std::sig_atomic_t GStop = 0;

void OnSignal(int) { GStop = 1; }

QString Arg(const QStringList &AArgs, const QString &AName)
{
    const qsizetype i = AArgs.indexOf(AName);
    return i >= 0 && i + 1 < AArgs.size() ? AArgs[i + 1] : QString();
}

TJson ReadJson(const QString &AFile)
{
    QFile f(AFile);
    return f.open(QIODevice::ReadOnly) ? TJson::parse(f.readAll().toStdString(), nullptr, false) : TJson();
}

bool WriteJson(const QString &AFile, const TJson &AValue)
{
    QSaveFile f(AFile);
    return f.open(QIODevice::WriteOnly) && f.write(QByteArray::fromStdString(AValue.dump(2))) >= 0 && f.commit();
}

// What of the user a later start takes again.
TJson KeptUser(const OrgFixture::TUser &AUser)
{
    return TJson{{"deviceToken", AUser.DeviceToken.toStdString()},
                 {"uploadToken", AUser.UploadToken.toStdString()},
                 {"signatures", AUser.Signatures},
                 {"mailboxNames", AUser.MailboxNames},
                 {"quickParts", AUser.QuickParts},
                 {"collectedContacts", AUser.CollectedContacts}};
}

void RestoreUser(OrgFixture::TUser &AUser, const TJson &AKept)
{
    if (!AKept.is_object())
        return;
    AUser.DeviceToken = QString::fromStdString(AKept.value("deviceToken", ""));
    AUser.UploadToken = QString::fromStdString(AKept.value("uploadToken", ""));
    AUser.Signatures = AKept.value("signatures", AUser.Signatures);
    AUser.MailboxNames = AKept.value("mailboxNames", AUser.MailboxNames);
    AUser.QuickParts = AKept.value("quickParts", AUser.QuickParts);
    AUser.CollectedContacts = AKept.value("collectedContacts", AUser.CollectedContacts);
}

// Hands a message of the tenant to the SMTP server of the demo's own
// account, for its inbox.
void DeliverToDemoInbox(const TJson &AAccount, const QString &AFrom, const QByteArray &AMime)
{
    try {
        TSmtpClient smtp(QString::fromStdString(AAccount.value("smtpHost", "")), quint16(AAccount.value("smtpPort", 0)),
                         AAccount.value("smtpUseTls", false), AAccount.value("smtpUseStartTls", false),
                         QString::fromStdString(AAccount.value("login", "")),
                         QString::fromStdString(AAccount.value("password", "")));
        smtp.Connect();
        smtp.SendMessage(AFrom, {kDemoAddress}, AMime, false);
        smtp.Disconnect();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tolv-demo-org: a message of the tenant was not delivered: %s\n", e.what());
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    // The demo's SMTP server presents a certificate of the test CA.
    const TestPki::ScopedTrust trust;

    const QString stateDir = Arg(args, QStringLiteral("--state"));
    FixtureOptions web;
    if (!stateDir.isEmpty()) {
        QDir().mkpath(stateDir);
        try {
            web.Port = TDemoPorts(stateDir + QStringLiteral("/ports.json")).Port(QStringLiteral("organisation"));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "tolv-demo-org: %s\n", e.what());
            return 1;
        }
    }
    std::unique_ptr<OrgFixture> server;
    try {
        server = std::make_unique<OrgFixture>(web);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tolv-demo-org: %s (port %d)\n", e.what(), int(web.Port));
        return 1;
    }
    OrgFixture &org = *server;
    OrgFixture::TUser user;
    user.Login = QStringLiteral("demo");
    user.Password = QStringLiteral("demo");
    // Signature sets as the program stores them: named items and the two defaults.
    user.Signatures = {{"demo@tolvane.test",
                        R"({"items":[{"name":"Complète","html":"<p>Camille Martin<br>Service client</p>"},)"
                        R"({"name":"Courte","html":"<p>Camille</p>"}],"defaultNew":"Complète","defaultReplyFwd":"Courte"})"}};
    user.MailboxNames = {{"demo@tolvane.test", "Boîte de démonstration"}};
    user.QuickParts = {{{"name", "Merci"}, {"html", "<p>Merci pour votre message.</p>"}},
                       {{"name", "Rendez-vous"}, {"html", "<p>Je vous propose un rendez-vous mardi à 10 h.</p>"}}};
    const QString userFile = stateDir.isEmpty() ? QString() : stateDir + QStringLiteral("/user.json");
    if (!userFile.isEmpty())
        RestoreUser(user, ReadJson(userFile));
    TDemoTenant tenant;
    const QString accountsFile = Arg(args, QStringLiteral("--accounts"));
    if (!accountsFile.isEmpty()) {
        const TJson accounts = ReadJson(accountsFile);
        if (!accounts.is_object()) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(accountsFile));
            return 2;
        }
        user.ImapAccounts = accounts.value("imapAccounts", TJson::array());
        user.JmapAccounts = accounts.value("jmapAccounts", TJson::array());
        for (const TJson &list : {user.ImapAccounts, user.JmapAccounts})
            for (const TJson &a : list)
                if (a.contains("emailAddress"))
                    user.AllowedMailboxes.push_back(a["emailAddress"]);
        for (const TJson &a : user.ImapAccounts)
            if (QString::fromStdString(a.value("emailAddress", "")).compare(kDemoAddress, Qt::CaseInsensitive) == 0)
                tenant.DeliverOutside = [a](const QString &AFrom, const QByteArray &AMime) {
                    DeliverToDemoInbox(a, AFrom, AMime);
                };
    }
    if (!stateDir.isEmpty())
        tenant.StateFile = stateDir + QStringLiteral("/tenant.json");
    ServeDemoTenant(org.Web(), tenant);
    user.Tenants = TJson::array({{{"sectionName", tenant.SectionName.toStdString()},
                                  {"name", tenant.Name.toStdString()},
                                  {"tenantId", tenant.TenantId.toStdString()},
                                  {"clientId", tenant.ClientId.toStdString()},
                                  {"clientSecret", tenant.ClientSecret.toStdString()}}});
    user.AllowedMailboxes.push_back(tenant.Mailbox.toStdString());
    user.AllowedMailboxes.push_back(tenant.Secretariat.toStdString());
    org.AddUser(user);
    org.AddOrganisation(QStringLiteral("DEMO"), org.ServerUrl());

    const QString appIni = Arg(args, QStringLiteral("--app-ini"));
    if (!appIni.isEmpty()) {
        QSettings ini(appIni, QSettings::IniFormat);
        ini.setValue(QStringLiteral("Organisation/DirectoryUrl"), org.DirectoryUrl());
        ini.setValue(QStringLiteral("Organisation/PublicKey"), org.PublicKeyText());
        ini.setValue(QStringLiteral("Update/Url"), org.UpdateUrl());
        ini.setValue(QStringLiteral("Update/PublicKey"), org.PublicKeyText());
        ini.setValue(QStringLiteral("Microsoft/GraphRoot"), org.Web().Url(QStringLiteral("/graph")));
        ini.setValue(QStringLiteral("Microsoft/LoginRoot"), org.Web().Url(QStringLiteral("/login")));
        ini.setValue(QStringLiteral("Microsoft/ExchangeRoot"), org.Web().Url(QStringLiteral("/ews")));
        ini.sync();
    }
    const TJson info{{"directoryUrl", org.DirectoryUrl().toStdString()},
                     {"serverUrl", org.ServerUrl().toStdString()},
                     {"caFile", TestPki::Instance().CaFile().toStdString()},
                     {"publicKey", org.PublicKeyText().toStdString()}};
    const QString infoFile = Arg(args, QStringLiteral("--info"));
    if (!infoFile.isEmpty())
        WriteJson(infoFile, info);
    std::printf("%s\n", info.dump().c_str());
    std::fflush(stdout);

    std::string kept = KeptUser(user).dump();
    for (int tick = 0; !GStop; ++tick) {
        usleep(100000);
        if (tick % 10 != 0)
            continue;
        // The logs would grow for as long as the demonstration runs.
        org.ClearLog();
        org.Web().ClearRequests();
        if (userFile.isEmpty())
            continue;
        const std::string now = KeptUser(org.User(user.Login)).dump();
        if (now != kept && WriteJson(userFile, TJson::parse(now)))
            kept = now;
    }
    return 0;
}

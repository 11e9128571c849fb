// A demo organisation on 127.0.0.1 for scripts/run.sh --demo: the directory,
// the organisation server, the web space and the update server of the test
// harness, serving organisation code "DEMO" with the user "demo" / "demo".
//
//   tolv-demo-org [--app-ini PATH] [--accounts FILE] [--info FILE]
//
// --app-ini  writes the directory and update addresses, the demo's public
//            key and the Microsoft endpoints of its tenant into that app.ini,
//            so the program trusts this organisation and reaches the tenant;
// --accounts a JSON object {"imapAccounts": [...], "jmapAccounts": [...]}
//            handed out at sign-in (the demo's own mail peers);
// Every sign-in also hands out the demo's Microsoft 365 tenant, whose token
// endpoint and Graph service this server answers too (demo_graph.h).
// --info     writes {"directoryUrl", "serverUrl", "caFile", "publicKey"}.
// Runs until SIGTERM or SIGINT. Clients must trust the test CA (caFile), for
// example through CURL_CA_BUNDLE.

#include "OrgFixture.h"
#include "demo_graph.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t GStop = 0;

void OnSignal(int) { GStop = 1; }

QString Arg(const QStringList &AArgs, const QString &AName)
{
    const qsizetype i = AArgs.indexOf(AName);
    return i >= 0 && i + 1 < AArgs.size() ? AArgs[i + 1] : QString();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);

    OrgFixture org;
    using TJson = OrgFixture::TJson;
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
    const QString accountsFile = Arg(args, QStringLiteral("--accounts"));
    if (!accountsFile.isEmpty()) {
        QFile f(accountsFile);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(accountsFile));
            return 2;
        }
        const TJson accounts = TJson::parse(f.readAll().toStdString(), nullptr, false);
        if (accounts.is_object()) {
            user.ImapAccounts = accounts.value("imapAccounts", TJson::array());
            user.JmapAccounts = accounts.value("jmapAccounts", TJson::array());
            for (const TJson &list : {user.ImapAccounts, user.JmapAccounts})
                for (const TJson &a : list)
                    if (a.contains("emailAddress"))
                        user.AllowedMailboxes.push_back(a["emailAddress"]);
        }
    }
    const TDemoTenant tenant;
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
    if (!infoFile.isEmpty()) {
        QFile f(infoFile + QStringLiteral(".part"));
        if (f.open(QIODevice::WriteOnly)) {
            f.write(QByteArray::fromStdString(info.dump()));
            f.close();
            QFile::remove(infoFile);
            f.rename(infoFile);
        }
    }
    std::printf("%s\n", info.dump().c_str());
    std::fflush(stdout);
    while (!GStop)
        usleep(100000);
    return 0;
}

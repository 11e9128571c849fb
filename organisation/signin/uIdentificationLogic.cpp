/*
 * Carries out the sign-in without its window. ResolveOrgServerUrl posts the organisation code to
 * the directory and checks the address it returns. SendSignInRequest posts the credentials and
 * keeps the raw status and body. ApplySignInAnswer turns that exchange into a TSignInOutcome: it
 * opens each of four signed members with ReadAuthorizationBlock, checks expiry with IsBlockValid,
 * and calls the blocks' appliers only after counting the granting ones, then writes the device
 * token and the shared data. The two network functions turn exceptions into error text, and
 * ApplySignInAnswer catches anything thrown while verifying or writing.
 */
#include "uIdentificationLogic.h"

#include "ServiceCommon.h"
#include "uAppDatabase.h"
#include "uAppInfo.h"
#include "uAppSettings.h"
#include "uImapVault.h"
#include "uOrgProtocol.h"
#include "uOrgSharedData.h"
#include "uPermissions.h"
#include "uTenantVault.h"

namespace {

// Settings section used by every WriteSetting call in this file.
const QString kApp = QStringLiteral("App");

bool Is2xx(int AStatus)
{
    // Any 2xx status counts as success: 204 passes, while 301 or 429 do not.
    return AStatus >= 200 && AStatus <= 299;
}

QString ExpiredLine(const QString &ABlockName)
{
    // Detail line added when a block verified but its expiresAt has passed; ABlockName is the
    // label taken from the block table.
    return QStringLiteral("Bloc \"%1\" expiré - ignoré.").arg(ABlockName);
}

} // namespace

const QString kSignInRestartMessage =
    QStringLiteral("Les autorisations ont été mises à jour.\r\n\r\nL'application va redémarrer pour en tenir compte.");

bool ResolveOrgServerUrl(const QString &AOrgCode, QString &AServerUrl, QString &AError,
                         const std::function<bool()> &AShouldAbort)
{
    // Both outputs are cleared first, so a false return never leaves an earlier address behind.
    AServerUrl.clear();
    AError.clear();
    try {
        TJson body = TJson::object();
        body["orgCode"] = AOrgCode.toStdString();
        TOrgExchangeOptions options;
        // The abort test is passed through to PostOrgRequest, and an Aborted response is checked
        // before the status, so it is reported as interrupted rather than as an HTTP error.
        options.ShouldAbort = AShouldAbort;
        const THttpResponse r = PostOrgRequest(GDirectoryServerUrl(), QStringLiteral("annuaire"), body, options);
        if (r.Aborted) {
            AError = QStringLiteral("requête interrompue");
            return false;
        }
        if (!Is2xx(r.StatusCode)) {
            AError = QStringLiteral("HTTP %1").arg(r.StatusCode);
            return false;
        }
        const TJson answer = ParseJson(r.Body);
        // A body that fails to parse (is_discarded), or that parses to a non-object such as an
        // array, is rejected before any member is read.
        if (answer.is_discarded() || !answer.is_object()) {
            AError = QStringLiteral("réponse illisible (JSON invalide)");
            return false;
        }
        const QString url = JsonStr(answer, QStringLiteral("serverUrl"), QString());
        if (url.isEmpty()) {
            // Without serverUrl, the directory's own message is shown, falling back to a generic
            // unknown-code text.
            AError = JsonStr(answer, QStringLiteral("message"), QStringLiteral("code organisation inconnu"));
            return false;
        }
        // Only an https address with a host may receive the user's password.
        if (!url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) || !IsHttpsUrl(url)) {
            AError = QStringLiteral("adresse de serveur non sécurisée (HTTPS requis)");
            return false;
        }
        AServerUrl = url;
        return true;
    } catch (const std::exception &e) {
        // ServiceFailureText turns any std::exception from the request or the parsing into the
        // error text.
        AError = ServiceFailureText(e);
        return false;
    }
}

TSignInExchange SendSignInRequest(const QString &AServerUrl, const QString &ALogin, const QString &APassword,
                                  const std::function<bool()> &AShouldAbort)
{
    TSignInExchange x;
    try {
        TJson body = TJson::object();
        body["login"] = ALogin.toStdString();
        body["password"] = APassword.toStdString();
        body["appVersion"] = GAppVersion().toStdString();
        TOrgExchangeOptions options;
        options.ShouldAbort = AShouldAbort;
        const THttpResponse r = PostOrgRequest(AServerUrl, QStringLiteral("identification"), body, options);
        if (r.Aborted) {
            // An aborted exchange is marked Failed, so ApplySignInAnswer reports it as a
            // connection error, not as an HTTP status.
            x.Failed = true;
            x.Error = QStringLiteral("requête interrompue");
            return x;
        }
        // Any status, including 4xx and 5xx, is stored as is; judging it is left to
        // ApplySignInAnswer.
        x.Status = r.StatusCode;
        x.Body = r.Body;
    } catch (const std::exception &e) {
        x.Failed = true;
        x.Error = ServiceFailureText(e);
    }
    return x;
}

bool ReadAuthorizationBlock(const QString &ABlock, const QString &ALogin, const QString &APassword,
                            QString &APayload, QStringList &ADetails, const TRsaPublicKey &AKey)
{
    APayload.clear();
    // A missing member arrives as an empty string and returns false without a detail line, so
    // absent blocks leave no trace in the hint.
    if (ABlock.isEmpty())
        return false;
    QString plain;
    try {
        // Decryption takes both the login and the password; an exception from it becomes a detail
        // line and false.
        plain = DecryptAesBlock(ABlock, ALogin, APassword);
    } catch (const std::exception &e) {
        ADetails << QStringLiteral("Déchiffrement du bloc échoué : ") + ServiceFailureText(e);
        return false;
    }
    const TJson opened = ParseJson(plain.toUtf8());
    // Plaintext that is not a JSON object returns false without adding a detail line.
    if (opened.is_discarded() || !opened.is_object())
        return false;
    // APayload is set before the signature is checked, so on a false return it may still hold
    // unverified text; only the return value tells whether it can be used.
    APayload = JsonPairStr(opened, QStringLiteral("payload"), QString());
    const QString signature = JsonPairStr(opened, QStringLiteral("signature"), QString());
    if (APayload.isEmpty() || signature.isEmpty())
        return false;
    try {
        // The signature is checked over the payload text exactly as received, before any parsing
        // of it.
        return VerifyRsaSignature(APayload, signature, AKey);
    } catch (const std::exception &e) {
        ADetails << QStringLiteral("Vérification de signature échouée : ") + ServiceFailureText(e);
        return false;
    }
}

bool IsBlockValid(const TJson &APayload, const QDateTime &ANowUtc)
{
    const TJson *expires = JsonMember(APayload, "expiresAt");
    // A missing or non-integer expiresAt means no expiry, so the block stays valid.
    if (!expires || !expires->is_number_integer())
        return true;
    // The comparison is strict: with expiresAt 1000, a time of 999 s is valid and 1000 s is not.
    return ANowUtc.toSecsSinceEpoch() < expires->get<qint64>();
}

void ApplyAllowedMailboxes(const TJson &APayload)
{
    // Each kept address is followed by a semicolon: [" a@x ", "", 5, "b@y"] gives "a@x;b@y;".
    // Blank entries and non-strings are dropped.
    QString text;
    if (const TJson *list = JsonMember(APayload, "allowedMailboxes"); list && list->is_array())
        for (const TJson &entry : *list) {
            const QString address = entry.is_string() ? JsonText(entry.get<std::string>()).trimmed() : QString();
            if (!address.isEmpty())
                text += address + QLatin1Char(';');
        }
    // The setting is written even when the list is missing, storing an empty string.
    // ApplyMailboxRestrictions then receives the whole payload, not just the list.
    WriteSetting(kApp, QStringLiteral("AllowedMailboxes"), text);
    ApplyMailboxRestrictions(&APayload);
}

void ApplyTenants(const TJson &APayload)
{
    QList<TTenantConfig> rows;
    if (const TJson *tenants = JsonMember(APayload, "tenants"); tenants && tenants->is_array())
        for (const TJson &t : *tenants) {
            TTenantConfig c;
            c.SectionName = JsonStr(t, QStringLiteral("sectionName"), QString());
            // Rows without sectionName are skipped, and the name falls back to the section name.
            if (c.SectionName.isEmpty())
                continue;
            c.Name = JsonStr(t, QStringLiteral("name"), c.SectionName);
            c.TenantId = JsonStr(t, QStringLiteral("tenantId"), QString());
            c.ClientId = JsonStr(t, QStringLiteral("clientId"), QString());
            c.ClientSecret = JsonStr(t, QStringLiteral("clientSecret"), QString());
            // A row missing any of the three credentials is still saved, flagged Incomplete.
            c.Incomplete = c.TenantId.isEmpty() || c.ClientId.isEmpty() || c.ClientSecret.isEmpty();
            rows << c;
        }
    // SaveTenantRows is called with an empty list when tenants is missing or is not an array.
    SaveTenantRows(rows);
}

void ApplyAccounts(const TJson &APayload)
{
    const TJson *imap = JsonMember(APayload, "imapAccounts");
    const TJson *jmap = JsonMember(APayload, "jmapAccounts");
    // Either member may be a null pointer when absent. The IMAP configs are saved before the
    // restrictions are applied, and the JMAP configs after.
    SaveImapAccountConfigs(ImapAccountConfigsFromJson(imap));
    ApplyAccountRestrictions(imap, jmap);
    SaveJmapAccountConfigs(JmapAccountConfigsFromJson(jmap));
}

void ApplyOAuthClients(const TJson &APayload)
{
    SaveOAuthClientConfigs(OAuthClientConfigsFromJson(JsonMember(APayload, "oauthClients")));
}

TSignInOutcome ApplySignInAnswer(const TSignInExchange &AExchange, const QString &ALogin, const QString &APassword,
                                 const QDateTime &ANowUtc)
{
    TSignInOutcome out;
    // Red is preset, so every early return below reports a failure.
    out.Colour = TSignInColour::Red;
    if (AExchange.Failed) {
        out.Status = QStringLiteral("Erreur de connexion au serveur : ") + AExchange.Error;
        return out;
    }
    // The body is parsed before the status check so that a 429 answer can supply its own message.
    const TJson answer = ParseJson(AExchange.Body);
    const bool isObject = !answer.is_discarded() && answer.is_object();
    if (!Is2xx(AExchange.Status)) {
        out.Status = QStringLiteral("Échec de l'identification (HTTP %1).").arg(AExchange.Status);
        if (AExchange.Status == 429 && isObject) {
            const QString message = JsonStr(answer, QStringLiteral("message"), QString());
            if (!message.isEmpty())
                out.Status = message;
        }
        return out;
    }
    if (!isObject) {
        out.Status = QStringLiteral("Réponse du serveur illisible (JSON invalide).");
        return out;
    }

    // Each entry pairs an answer member with its applier. The first loop fills Payload and Usable.
    // Counts marks the three blocks that can grant the sign-in, so a usable OAuth block alone
    // never does.
    struct TBlock
    {
        const char *Member;
        const char *Name;  // as the expiry line names it
        bool Counts;       // grants the sign-in
        void (*Apply)(const TJson &);
        TJson Payload;
        bool Usable = false;
    };
    TBlock blocks[] = {
        {"authorization", "comptes autorisés", true, &ApplyAllowedMailboxes, {}},
        {"tenantsAuthorization", "tenants", true, &ApplyTenants, {}},
        {"imapAccountsAuthorization", "comptes IMAP", true, &ApplyAccounts, {}},
        {"oauthClientsAuthorization", "clients OAuth2", false, &ApplyOAuthClients, {}},
    };
    try {
        // The key is fetched inside the try, so a failure to obtain it ends in the catch below
        // with a red status.
        const TRsaPublicKey key = OrganisationPublicKey();
        int granted = 0;
        for (TBlock &b : blocks) {
            QString payloadText;
            if (!ReadAuthorizationBlock(JsonPairStr(answer, QLatin1String(b.Member), QString()), ALogin, APassword,
                                        payloadText, out.Details, key))
                continue;
            // The verified payload text is parsed again into JSON; a signed payload that is not an
            // object is skipped without a detail line.
            b.Payload = ParseJson(payloadText.toUtf8());
            if (b.Payload.is_discarded() || !b.Payload.is_object())
                continue;
            if (!IsBlockValid(b.Payload, ANowUtc)) {
                out.Details << ExpiredLine(QString::fromUtf8(b.Name));
                continue;
            }
            b.Usable = true;
            if (b.Counts)
                ++granted;
        }
        if (granted == 0) {
            out.Status = QStringLiteral("Identification refusée (identifiants incorrects ou signature invalide).");
            return out;
        }

        // Writing starts only after all four blocks are read and counted, so a refusal above
        // leaves every setting untouched. Usable blocks are applied in table order.
        for (const TBlock &b : blocks)
            if (b.Usable)
                b.Apply(b.Payload);
        // The login and the reset fail count are written only together with a device token; an
        // upload token without a device token is ignored.
        const QString deviceToken = JsonStr(answer, QStringLiteral("deviceToken"), QString());
        if (!deviceToken.isEmpty()) {
            WriteSetting(kApp, QStringLiteral("DeviceToken"), deviceToken);
            WriteSetting(kApp, QStringLiteral("Login"), ALogin);
            WriteSetting(kApp, QStringLiteral("SecurityCheckFailCount"), QStringLiteral("0"));
            const QString uploadToken = JsonStr(answer, QStringLiteral("uploadToken"), QString());
            if (!uploadToken.isEmpty())
                WriteSetting(kApp, QStringLiteral("UploadToken"), uploadToken);
        }
        // The threshold and upload address in force are passed as defaults, so members missing
        // from the answer leave them unchanged.
        ApplyOrgSharedData(
            SharedDataFromAnswer(answer, AppSettings::LargeAttachmentThresholdMB.load(), GAuthUploadServerUrl()));

        // A count of 3 means every granting block was usable; a count of 1 or 2 gives orange. The
        // OAuth block never affects the colour.
        if (granted == 3) {
            out.Colour = TSignInColour::Green;
            out.Status = QStringLiteral("Identification réussie - autorisations appliquées.");
        } else {
            out.Colour = TSignInColour::Orange;
            out.Status = QStringLiteral("Identification réussie, mais au moins un bloc n'a pas pu être vérifié "
                                        "(voir survol pour le détail).");
        }
        out.RestartMessage = kSignInRestartMessage;
    } catch (const std::exception &e) {
        // If an applier throws, blocks applied before it stay written; the outcome is still reset
        // to red with no restart message.
        out.Colour = TSignInColour::Red;
        out.Status = QStringLiteral("Erreur de connexion au serveur : ") + ServiceFailureText(e);
        out.RestartMessage.clear();
    }
    return out;
}

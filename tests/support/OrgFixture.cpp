/*
 * Serves the organisation fixture's endpoints. Handle parses each request's JSON body, names its
 * kind from the path (and, for identification.php, from the body's members), logs it, then takes
 * the first scripted fault for that kind before handing the request to the handler for that kind.
 * SignIn and Check build the signed authorisation blocks through Blocks, which applies WrongKey,
 * Expired and Tampered faults block by block. Status, TooMany and NonJson faults replace the
 * answer outright, and Delay only postpones it. Users, files, faults, the log and the counters are
 * read and changed only under FLock; helpers called with the lock already held, such as
 * UserByDeviceToken, do not take it again.
 */
#include "OrgFixture.h"

#include <QDateTime>
#include <QUrl>
#include <thread>

namespace {

using TJson = OrgFixture::TJson;

// These convert between QString and std::string, the string type the JSON library works with.
std::string S(const QString &AText) { return AText.toStdString(); }
QString Q(const std::string &AText) { return QString::fromStdString(AText); }

// dump() with no indent gives compact text; this is the exact byte text that is sent and signed.
QByteArray Text(const TJson &AValue) { return QByteArray::fromStdString(AValue.dump()); }

TFixtureResponse JsonAnswer(int AStatus, const TJson &AValue)
{
    return TFixtureResponse::Json(AStatus, Text(AValue));
}

TJson Message(const QString &AText)
{
    return TJson{{"message", S(AText)}};
}

// A missing member, a member that is not a string, or a body that is not an object all give an
// empty QString, which the callers then meet as an unknown code, login or device token.
QString StrMember(const TJson &AObject, const char *AName)
{
    if (!AObject.is_object())
        return {};
    const auto it = AObject.find(AName);
    return it != AObject.end() && it->is_string() ? Q(it->get<std::string>()) : QString();
}

// The kind of an organisation-server request, told by its members.
QString KindOf(const TJson &ABody)
{
    if (!ABody.is_object())
        return QStringLiteral("invalid");
    // The order decides mixed bodies: "login" wins over everything, and a push member wins over
    // "deviceToken", so only a body whose single known member is "deviceToken" counts as a rights
    // check. A null body from unparsable JSON is "invalid".
    if (ABody.contains("login"))
        return QLatin1String(OrgFixture::KSignIn);
    for (const char *push : {"pushSignature", "pushQuickParts", "pushCollectedContacts", "pushMailboxName",
                             "saveOAuthToken"})
        if (ABody.contains(push))
            return QLatin1String(push);
    if (ABody.contains("deviceToken"))
        return QLatin1String(OrgFixture::KCheck);
    return QStringLiteral("invalid");
}

// Named blob: u16le name length, name, u16le type length, type, data.
bool Unpack(const QByteArray &APlain, QString &AName, QByteArray &AType, QByteArray &AData)
{
    // u16 reads two bytes as little-endian, so 0x05 0x00 gives 5; it does no bounds check, and
    // each call comes after a size check. For name "ab" and type "t": 02 00 'a' 'b' 01 00 't' …,
    // so n=2, m is read at offset 4 as 1, the type is mid(6,1) and the data starts at 7.
    auto u16 = [&](qsizetype at) { return qsizetype(uchar(APlain[at])) | (qsizetype(uchar(APlain[at + 1])) << 8); };
    if (APlain.size() < 4)
        return false;
    const qsizetype n = u16(0);
    if (APlain.size() < 4 + n)
        return false;
    const qsizetype m = u16(2 + n);
    if (APlain.size() < 4 + n + m)
        return false;
    AName = QString::fromUtf8(APlain.mid(2, n));
    AType = APlain.mid(4 + n, m);
    AData = APlain.mid(4 + n + m);
    return true;
}

} // namespace

OrgFixture::OrgFixture(FixtureOptions AOptions) : FWeb(AOptions)
{
    // The public key text is kept once here; FOtherKey is a second, independent key used only to
    // sign blocks for WrongKey faults.
    FPublicKeyText = FKey.PublicKeyText();
    FOtherKey = std::make_unique<TestSigningKey>();
    // Every path goes to Handle, which sorts requests itself.
    FWeb.SetDefault([this](const TFixtureRequest &r) { return Handle(r); });
}

void OrgFixture::AddOrganisation(const QString &ACode, const QString &AServerUrl)
{
    std::lock_guard<std::mutex> l(FLock);
    FOrganisations.insert(ACode, AServerUrl);
}

void OrgFixture::AddUser(const TUser &AUser)
{
    std::lock_guard<std::mutex> l(FLock);
    FUsers.insert(AUser.Login, AUser);
}

OrgFixture::TUser OrgFixture::User(const QString &ALogin) const
{
    std::lock_guard<std::mutex> l(FLock);
    return FUsers.value(ALogin);
}

void OrgFixture::SetRightsAction(const QString &AAction)
{
    std::lock_guard<std::mutex> l(FLock);
    FRightsAction = AAction;
}

void OrgFixture::AddFault(const TFault &AFault)
{
    std::lock_guard<std::mutex> l(FLock);
    FFaults.append(AFault);
}

void OrgFixture::ClearFaults()
{
    std::lock_guard<std::mutex> l(FLock);
    FFaults.clear();
}

QString OrgFixture::SignUpdate(const QString &AVersion, const QString &ASha256Hex) const
{
    // The signed text is "version|sha256" in UTF-8, with the hex digest lowercased, so an
    // upper-case digest signs the same bytes as the lower-case one.
    return FKey.SignBase64((AVersion + QLatin1Char('|') + ASha256Hex.toLower()).toUtf8());
}

void OrgFixture::SetUpdate(const QString &AVersion, const QString &APackageName, const QByteArray &APackage)
{
    const QString sha = QString::fromLatin1(testcrypto::Sha256(APackage).toHex());
    SetPackage(APackageName, APackage);
    // "url" points back at this fixture's /packages/ path, where SetPackage has just placed the
    // bytes.
    SetUpdateAnswer(TJson{{"statut", 1},
                          {"version", S(AVersion)},
                          {"url", S(PackageUrl(APackageName))},
                          {"sha256", S(sha)},
                          {"signature", S(SignUpdate(AVersion, sha))}});
}

void OrgFixture::SetUpdateAnswer(const TJson &AAnswer)
{
    std::lock_guard<std::mutex> l(FLock);
    FUpdateAnswer = AAnswer;
}

void OrgFixture::SetPackage(const QString &AName, const QByteArray &ABytes)
{
    std::lock_guard<std::mutex> l(FLock);
    FPackages.insert(AName, ABytes);
}

QList<OrgFixture::TLogEntry> OrgFixture::Log() const
{
    std::lock_guard<std::mutex> l(FLock);
    return FLog;
}

QList<OrgFixture::TLogEntry> OrgFixture::Log(const QString &AKind) const
{
    QList<TLogEntry> out;
    // Log() copies the list under the lock, so the filtering runs on a snapshot without holding
    // FLock.
    for (const TLogEntry &e : Log())
        if (e.Kind == AKind)
            out.append(e);
    return out;
}

void OrgFixture::ClearLog()
{
    std::lock_guard<std::mutex> l(FLock);
    FLog.clear();
}

bool OrgFixture::WaitForLog(const QString &AKind, int ACount, std::chrono::milliseconds ATimeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + ATimeout;
    // Polls every 5 ms and returns true once at least ACount entries of that kind are logged. The
    // deadline is checked only between sleeps, so the wait can overrun it by one sleep.
    while (Log(AKind).size() < ACount) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

QMap<QString, OrgFixture::TStoredFile> OrgFixture::StoredFiles() const
{
    std::lock_guard<std::mutex> l(FLock);
    return FFiles;
}

bool OrgFixture::TakeFault(const QString &AKind, TFault &AFault)
{
    std::lock_guard<std::mutex> l(FLock);
    // Faults are matched in the order they were added, and "*" matches any kind. A Count of 3
    // serves three requests and then the fault is removed; a Count of 0 or -1 is never counted
    // down, so that fault stays for every request.
    for (qsizetype i = 0; i < FFaults.size(); ++i) {
        TFault &f = FFaults[i];
        if (f.Request != QLatin1String("*") && f.Request != AKind)
            continue;
        // A copy goes out before any removal, so the caller keeps the fault's values after it
        // leaves FFaults.
        AFault = f;
        if (f.Count > 0 && --f.Count == 0)
            FFaults.removeAt(i);
        return true;
    }
    return false;
}

QString OrgFixture::UserByDeviceToken(const QString &AToken) const
{
    // Callers hold FLock. An empty token matches no one, so a body without "deviceToken" cannot
    // match a user who has never signed in and whose DeviceToken is still empty.
    if (AToken.isEmpty())
        return {};
    for (auto it = FUsers.begin(); it != FUsers.end(); ++it)
        if (it->DeviceToken == AToken)
            return it.key();
    return {};
}

QByteArray OrgFixture::AuthorizationPayload(const TUser &AUser, qint64 AExpiresAt) const
{
    // ordered_json keeps the members in insertion order, so tests that rebuild this payload get
    // the same bytes that were signed. "expiresAt" is added only when nonzero.
    TJson p{{"allowedMailboxes", AUser.AllowedMailboxes}, {"mailboxRestrictions", AUser.MailboxRestrictions}};
    if (AExpiresAt)
        p["expiresAt"] = AExpiresAt;
    return Text(p);
}

TJson OrgFixture::Blocks(const TUser &AUser, const QString &AKeyFirst, const QString &AKeySecond, bool ATenants,
                         const TFault *AFault) const
{
    // The fault, when it spoils the named block.
    const auto spoils = [&](const char *AMember, EFault AKind) {
        // With an empty Blocks list, a fault of the given kind spoils every block.
        return AFault && AFault->Kind == AKind
               && (AFault->Blocks.isEmpty() || AFault->Blocks.contains(QLatin1String(AMember)));
    };
    const auto expiry = [&](const char *AMember) {
        // An Expired fault puts the expiry one hour before now; otherwise the user's ExpiresAt is
        // used, and 0 leaves "expiresAt" out.
        return spoils(AMember, EFault::Expired) ? QDateTime::currentSecsSinceEpoch() - 3600 : AUser.ExpiresAt;
    };
    auto withExpiry = [&](const char *AMember, TJson p) {
        if (const qint64 expires = expiry(AMember))
            p["expiresAt"] = expires;
        return Text(p);
    };
    auto block = [&](const char *AMember, const QByteArray &APayload) {
        if (spoils(AMember, EFault::WrongKey))
            return FOtherKey->MakeBlock(APayload, AKeyFirst, AKeySecond);
        if (spoils(AMember, EFault::Tampered)) {
            // The payload that is sent has a space inserted after its first byte, so {"tenants"…
            // becomes { "tenants"…; MakeBlock is also given the unchanged payload.
            QByteArray changed = APayload;
            changed.insert(1, ' ');
            return FKey.MakeBlock(changed, AKeyFirst, AKeySecond, APayload);
        }
        return FKey.MakeBlock(APayload, AKeyFirst, AKeySecond);
    };
    TJson out = TJson::object();
    // "authorization" is always present; the tenants block is made only when ATenants is true,
    // which SignIn passes and Check does not.
    out["authorization"] = S(block("authorization", AuthorizationPayload(AUser, expiry("authorization"))));
    if (ATenants)
        out["tenantsAuthorization"] =
            S(block("tenantsAuthorization", withExpiry("tenantsAuthorization", TJson{{"tenants", AUser.Tenants}})));
    out["imapAccountsAuthorization"] =
        S(block("imapAccountsAuthorization",
                withExpiry("imapAccountsAuthorization",
                           TJson{{"imapAccounts", AUser.ImapAccounts}, {"jmapAccounts", AUser.JmapAccounts}})));
    out["oauthClientsAuthorization"] = S(block(
        "oauthClientsAuthorization", withExpiry("oauthClientsAuthorization", TJson{{"oauthClients", AUser.OAuthClients}})));
    return out;
}

void OrgFixture::SharedData(const TUser &AUser, TJson &AAnswer) const
{
    // Sign-in and an "update" rights check both carry the user's synchronised data and the upload
    // address in the same members.
    AAnswer["signatures"] = AUser.Signatures;
    AAnswer["mailboxNames"] = AUser.MailboxNames;
    AAnswer["quickParts"] = AUser.QuickParts;
    AAnswer["collectedContacts"] = AUser.CollectedContacts;
    AAnswer["largeAttachmentThresholdMB"] = AUser.LargeAttachmentThresholdMB;
    AAnswer["uploadServerUrl"] = S(UploadUrl());
}

TFixtureResponse OrgFixture::Handle(const TFixtureRequest &ARequest)
{
    TLogEntry entry;
    entry.Request = ARequest;
    // Parsing does not throw; a body that is not JSON is discarded and stored as null, so KindOf
    // answers "invalid" and StrMember answers empty.
    entry.Body = TJson::parse(ARequest.Body.toStdString(), nullptr, false);
    if (entry.Body.is_discarded())
        entry.Body = nullptr;
    const QString path = ARequest.Path;
    if (path == QLatin1String("/directory.php"))
        entry.Kind = QLatin1String(KDirectory);
    else if (path == QLatin1String("/identification.php"))
        entry.Kind = KindOf(entry.Body);
    else if (path == QLatin1String("/upload.php"))
        entry.Kind = QLatin1String(KUpload);
    else if (path == QLatin1String("/download.php"))
        entry.Kind = QLatin1String(KDownload);
    else if (path == QLatin1String("/delete.php"))
        entry.Kind = QLatin1String(KDelete);
    else if (path == QLatin1String("/update.php"))
        entry.Kind = QLatin1String(KUpdate);
    else if (path.startsWith(QLatin1String("/packages/")))
        entry.Kind = QLatin1String(KPackage);
    else
        entry.Kind = QStringLiteral("unknown");
    {
        // Every request is logged before any fault is applied, so faulted requests also appear in
        // the log.
        std::lock_guard<std::mutex> l(FLock);
        FLog.append(entry);
    }

    TFault fault;
    const bool faulty = TakeFault(entry.Kind, fault);
    // Status, TooMany and NonJson faults return before any handler runs, so no state changes: for
    // example, a faulted sign-in issues no device token.
    if (faulty) {
        switch (fault.Kind) {
        case EFault::Status:
            return JsonAnswer(fault.Status, Message(fault.Message));
        case EFault::TooMany:
            return JsonAnswer(429, Message(fault.Message));
        case EFault::NonJson:
            return TFixtureResponse::Text(200, "<html><body>Service momentanément indisponible</body></html>",
                                          "text/html; charset=utf-8");
        default:
            break;
        }
    }
    // Only SignIn and Check use this pointer; a block fault taken by any other kind is used up
    // with no effect.
    const TFault *blockFault = faulty ? &fault : nullptr;
    TFixtureResponse answer;
    if (entry.Kind == QLatin1String(KDirectory))
        answer = Directory(entry.Body);
    else if (entry.Kind == QLatin1String(KSignIn))
        answer = SignIn(entry.Body, blockFault);
    else if (entry.Kind == QLatin1String(KCheck))
        answer = Check(entry.Body, blockFault);
    else if (entry.Kind.startsWith(QLatin1String("push")) || entry.Kind == QLatin1String("saveOAuthToken"))
        answer = Push(entry.Kind, entry.Body);
    else if (entry.Kind == QLatin1String(KUpload))
        answer = Upload(ARequest);
    else if (entry.Kind == QLatin1String(KDownload))
        answer = Download(ARequest);
    else if (entry.Kind == QLatin1String(KDelete))
        answer = Delete(ARequest);
    else if (entry.Kind == QLatin1String(KUpdate)) {
        std::lock_guard<std::mutex> l(FLock);
        // The answer is copied under the lock because SetUpdateAnswer may replace it at any time.
        answer = JsonAnswer(200, FUpdateAnswer);
    } else if (entry.Kind == QLatin1String(KPackage)) {
        std::lock_guard<std::mutex> l(FLock);
        // The name is everything after "/packages/": "/packages/app-2.zip" serves the bytes stored
        // as "app-2.zip".
        const QString name = path.mid(int(qstrlen("/packages/")));
        answer = FPackages.contains(name)
                     ? TFixtureResponse::Text(200, FPackages.value(name), "application/octet-stream")
                     : TFixtureResponse::Text(404, "not found\n");
    } else {
        answer = JsonAnswer(400, Message(QStringLiteral("Requête inconnue.")));
    }
    // The delay is added to whatever the handler answered, error answers included.
    if (faulty && fault.Kind == EFault::Delay)
        answer.Delay = fault.Delay;
    return answer;
}

TFixtureResponse OrgFixture::Directory(const TJson &ABody)
{
    const QString code = StrMember(ABody, "orgCode");
    std::lock_guard<std::mutex> l(FLock);
    if (!FOrganisations.contains(code))
        return JsonAnswer(200, Message(QStringLiteral("Code organisation inconnu.")));
    return JsonAnswer(200, TJson{{"serverUrl", S(FOrganisations.value(code))}});
}

TFixtureResponse OrgFixture::SignIn(const TJson &ABody, const TFault *AFault)
{
    const QString login = StrMember(ABody, "login");
    TUser user;
    {
        std::lock_guard<std::mutex> l(FLock);
        if (!FUsers.contains(login))
            return JsonAnswer(403, Message(QStringLiteral("Identifiant inconnu.")));
        TUser &stored = FUsers[login];
        // Each sign-in gives a new device token and overwrites the old one, so a device token from
        // an earlier sign-in no longer matches any user. The upload token is set only once; the
        // first one shares the counter number, as in device-3 and upload-3.
        stored.DeviceToken = QStringLiteral("device-%1").arg(++FNextToken);
        if (stored.UploadToken.isEmpty())
            stored.UploadToken = QStringLiteral("upload-%1").arg(FNextToken);
        user = stored;
    }
    // The blocks are made with the password the user was given: a client that
    // typed another one cannot open them.
    TJson answer = Blocks(user, login, user.Password, true, AFault);
    answer["deviceToken"] = S(user.DeviceToken);
    answer["uploadToken"] = S(user.UploadToken);
    SharedData(user, answer);
    return JsonAnswer(200, answer);
}

TFixtureResponse OrgFixture::Check(const TJson &ABody, const TFault *AFault)
{
    TUser user;
    QString action;
    {
        std::lock_guard<std::mutex> l(FLock);
        const QString login = UserByDeviceToken(StrMember(ABody, "deviceToken"));
        if (login.isEmpty())
            return JsonAnswer(200, TJson{{"action", "revoke"}});
        user = FUsers.value(login);
        action = FRightsAction;
    }
    TJson answer{{"action", S(action)}};
    if (action == QLatin1String("update")) {
        // Here the blocks are keyed with the login and the current device token instead of the
        // password, and carry no tenants block.
        const TJson blocks = Blocks(user, user.Login, user.DeviceToken, false, AFault);
        for (auto it = blocks.begin(); it != blocks.end(); ++it)
            answer[it.key()] = it.value();
        SharedData(user, answer);
    }
    return JsonAnswer(200, answer);
}

TFixtureResponse OrgFixture::Push(const QString &AKind, const TJson &ABody)
{
    std::lock_guard<std::mutex> l(FLock);
    const QString login = UserByDeviceToken(StrMember(ABody, "deviceToken"));
    if (login.isEmpty())
        return JsonAnswer(403, TJson{{"status", "error"}, {"message", "Appareil inconnu."}});
    TUser &user = FUsers[login];
    // KindOf named this kind only because the body holds this member, so the lookup always finds
    // it. "saveOAuthToken" falls through every branch below and stores nothing.
    const TJson &content = ABody[AKind.toStdString()];
    if (AKind == QLatin1String("pushMailboxName"))
        user.MailboxNames[S(StrMember(content, "mailbox"))] = S(StrMember(content, "customName"));
    else if (AKind == QLatin1String("pushSignature"))
        user.Signatures[S(StrMember(content, "address"))] = S(StrMember(content, "html"));
    else if (AKind == QLatin1String("pushQuickParts"))
        user.QuickParts = TJson::parse(S(StrMember(content, "json")), nullptr, false);
    else if (AKind == QLatin1String("pushCollectedContacts")) {
        const TJson list = TJson::parse(S(StrMember(content, "json")), nullptr, false);
        // Contacts are replaced only by a JSON array; either way the answer returns the stored
        // list.
        if (list.is_array())
            user.CollectedContacts = list;
        return JsonAnswer(200, TJson{{"status", "ok"}, {"collectedContacts", user.CollectedContacts}});
    }
    return JsonAnswer(200, TJson{{"status", "ok"}});
}

TFixtureResponse OrgFixture::Upload(const TFixtureRequest &ARequest)
{
    const TFixtureFormPart *login = ARequest.FormPart(QStringLiteral("login"));
    const TFixtureFormPart *token = ARequest.FormPart(QStringLiteral("token"));
    const TFixtureFormPart *file = ARequest.FormPart(QStringLiteral("file"));
    std::lock_guard<std::mutex> l(FLock);
    // Both form parts must be present, and the token must equal the user's upload token, before
    // any file is looked at.
    if (!login || !token || !FUsers.contains(QString::fromUtf8(login->Data))
        || FUsers.value(QString::fromUtf8(login->Data)).UploadToken != QString::fromUtf8(token->Data))
        return JsonAnswer(403, TJson{{"success", false}, {"error", "Jeton d'upload refusé."}});
    if (!file || file->Data.isEmpty())
        return JsonAnswer(400, TJson{{"success", false}, {"error", "Fichier manquant."}});
    // The counter is zero-padded to four digits, so the first upload is named "f0001.bin".
    const QString name = QStringLiteral("f%1.bin").arg(++FNextFile, 4, 10, QLatin1Char('0'));
    // The bytes are kept exactly as sent; the key is only ever supplied later, in a download
    // query.
    FFiles.insert(name, {QString::fromUtf8(login->Data), file->Data});
    return JsonAnswer(200, TJson{{"success", true}, {"file", S(name)}});
}

TFixtureResponse OrgFixture::Download(const TFixtureRequest &ARequest)
{
    TStoredFile stored;
    {
        std::lock_guard<std::mutex> l(FLock);
        const QString name = ARequest.QueryValue(QStringLiteral("f"));
        if (!FFiles.contains(name))
            return TFixtureResponse::Text(404, "Fichier introuvable.\n");
        stored = FFiles.value(name);
    }
    // The key is base64url text in the "k" query value; it is decoded and used outside the lock,
    // on the copied blob.
    const QByteArray key = QByteArray::fromBase64(ARequest.QueryValue(QStringLiteral("k")).toLatin1(),
                                                  QByteArray::Base64UrlEncoding);
    bool ok = false;
    const QByteArray plain = testcrypto::AesCbcDecrypt(stored.Blob, key, &ok);
    QString fileName;
    QByteArray type, data;
    // Both a failed decryption and a plaintext too short for the stated lengths answer 403.
    if (!ok || !Unpack(plain, fileName, type, data))
        return TFixtureResponse::Text(403, "Clé invalide.\n");
    return TFixtureResponse::Text(200, data, type.isEmpty() ? QByteArray("application/octet-stream") : type)
        .WithHeader("Content-Disposition", "attachment; filename*=UTF-8''" + QUrl::toPercentEncoding(fileName));
}

TFixtureResponse OrgFixture::Delete(const TFixtureRequest &ARequest)
{
    const QMap<QString, QString> form = ARequest.FormFields();
    std::lock_guard<std::mutex> l(FLock);
    const QString login = form.value(QStringLiteral("login"));
    if (!FUsers.contains(login) || FUsers.value(login).UploadToken != form.value(QStringLiteral("token")))
        return JsonAnswer(403, TJson{{"success", false}, {"error", "Jeton d'upload refusé."}});
    const QString name = form.value(QStringLiteral("file"));
    // A file owned by another user gets the same 404 as a missing one.
    if (!FFiles.contains(name) || FFiles.value(name).Owner != login)
        return JsonAnswer(404, TJson{{"success", false}, {"error", "Fichier introuvable."}});
    FFiles.remove(name);
    return JsonAnswer(200, TJson{{"success", true}});
}

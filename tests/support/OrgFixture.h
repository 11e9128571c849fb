#pragma once
// A loopback organisation for tests (and for the demo), on one HttpsFixture:
//
//   POST /directory.php      {"orgCode"} -> {"serverUrl"} or {"message"}
//   POST /identification.php the organisation server; the kind of a request is
//                            told by its body's members: "login" (sign-in),
//                            "deviceToken" alone (rights check), "deviceToken"
//                            with "pushSignature", "pushQuickParts",
//                            "pushCollectedContacts", "pushMailboxName" or
//                            "saveOAuthToken"
//   POST /upload.php         web space: multipart login, token, file
//   GET  /download.php?f&k   the uploaded file, decrypted with the key "k"
//   POST /delete.php         form login, token, file, key
//   GET  /update.php         the update announcement (SetUpdate)
//   GET  /packages/<name>    an update package
//
// Signed blocks are made with the fixture's own test key (PublicKeyText():
// what app.ini's [Organisation] PublicKey and [Update] PublicKey must hold).
// Faults are scripted per request kind; every request is logged with its kind.

#include "HttpsFixture.h"
#include "TestSigningKey.h"

#include <nlohmann/json.hpp>

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <mutex>

class OrgFixture
{
public:
    using TJson = nlohmann::ordered_json;

    // Kinds of requests, as logged and as faults name them.
    static constexpr const char *KDirectory = "directory";
    static constexpr const char *KSignIn = "signin";
    static constexpr const char *KCheck = "check";
    static constexpr const char *KUpload = "upload";
    static constexpr const char *KDownload = "download";
    static constexpr const char *KDelete = "delete";
    static constexpr const char *KUpdate = "update";
    static constexpr const char *KPackage = "package";
    // Pushes are logged under their member name ("pushMailboxName", ...).

    struct TUser
    {
        QString Login;
        QString Password;
        QString DeviceToken;      // given at sign-in
        QString UploadToken;
        TJson AllowedMailboxes = TJson::array();
        TJson MailboxRestrictions = TJson::object();
        TJson Tenants = TJson::array();
        TJson ImapAccounts = TJson::array();
        TJson JmapAccounts = TJson::array();
        TJson OAuthClients = TJson::array();
        TJson Signatures = TJson::object();     // address key -> signature-set JSON text
        TJson MailboxNames = TJson::object();   // address -> name
        TJson QuickParts = TJson::array();      // [{"name","html"}]
        TJson CollectedContacts = TJson::array();
        int LargeAttachmentThresholdMB = 10;
        qint64 ExpiresAt = 0;                   // 0: blocks without "expiresAt"
    };

    enum class EFault {
        Status,     // answer Status with {"message": Message}
        Delay,      // answer normally after Delay
        NonJson,    // 200 with an HTML page
        TooMany,    // 429 with {"message": Message}
        WrongKey,   // blocks signed with another key
        Expired,    // blocks whose "expiresAt" is past
        Tampered    // payload changed by one space after signing
    };

    struct TFault
    {
        EFault Kind = EFault::Status;
        QString Request = QStringLiteral("*");  // a kind above, or "*"
        int Status = 500;
        std::chrono::milliseconds Delay{0};
        QString Message = QStringLiteral("Erreur simulée.");
        int Count = 1;                          // requests it applies to; -1: all
        // WrongKey, Expired, Tampered: the blocks it spoils ("authorization",
        // "tenantsAuthorization", ...); empty: every block.
        QStringList Blocks;
    };

    struct TLogEntry
    {
        QString Kind;
        TFixtureRequest Request;
        TJson Body;     // parsed JSON body, null when not JSON
    };

    struct TStoredFile
    {
        QString Owner;
        QByteArray Blob;  // as uploaded (encrypted)
    };

    explicit OrgFixture(FixtureOptions AOptions = FixtureOptions());
    ~OrgFixture() { FWeb.Stop(); }  // no handler outlives the members it reads

    HttpsFixture &Web() { return FWeb; }
    const TestSigningKey &Key() const { return FKey; }
    QString PublicKeyText() const { return FPublicKeyText; }

    QString DirectoryUrl() const { return FWeb.Url(QStringLiteral("/directory.php")); }
    QString ServerUrl() const { return FWeb.Url(QStringLiteral("/identification.php")); }
    QString UploadUrl() const { return FWeb.Url(QStringLiteral("/upload.php")); }
    QString UpdateUrl() const { return FWeb.Url(QStringLiteral("/update.php")); }
    QString PackageUrl(const QString &AName) const { return FWeb.Url(QStringLiteral("/packages/") + AName); }

    // Directory entries: an organisation code and the server address it gives.
    void AddOrganisation(const QString &ACode, const QString &AServerUrl);
    void AddUser(const TUser &AUser);
    TUser User(const QString &ALogin) const;
    // "update" (default) or "revoke": the rights check's "action".
    void SetRightsAction(const QString &AAction);
    void AddFault(const TFault &AFault);
    void ClearFaults();

    // Update server. SetUpdate announces AVersion with the package served
    // under APackageName, its SHA-256 and a signature of version|sha256 made
    // with the fixture's key. SetUpdateAnswer replaces the announcement
    // (crafted cases); SetPackage serves any bytes.
    void SetUpdate(const QString &AVersion, const QString &APackageName, const QByteArray &APackage);
    void SetUpdateAnswer(const TJson &AAnswer);
    void SetPackage(const QString &AName, const QByteArray &ABytes);
    QString SignUpdate(const QString &AVersion, const QString &ASha256Hex) const;

    QList<TLogEntry> Log() const;
    QList<TLogEntry> Log(const QString &AKind) const;
    void ClearLog();
    bool WaitForLog(const QString &AKind, int ACount,
                    std::chrono::milliseconds ATimeout = std::chrono::seconds(10)) const;

    QMap<QString, TStoredFile> StoredFiles() const;

    // The payload texts as the server signs them (tests open blocks with them).
    QByteArray AuthorizationPayload(const TUser &AUser, qint64 AExpiresAt) const;

private:
    TFixtureResponse Handle(const TFixtureRequest &ARequest);
    TFixtureResponse Directory(const TJson &ABody);
    TFixtureResponse SignIn(const TJson &ABody, const TFault *AFault);
    TFixtureResponse Check(const TJson &ABody, const TFault *AFault);
    TFixtureResponse Push(const QString &AKind, const TJson &ABody);
    TFixtureResponse Upload(const TFixtureRequest &ARequest);
    TFixtureResponse Download(const TFixtureRequest &ARequest);
    TFixtureResponse Delete(const TFixtureRequest &ARequest);
    TJson Blocks(const TUser &AUser, const QString &AKeyFirst, const QString &AKeySecond, bool ATenants,
                 const TFault *AFault) const;
    void SharedData(const TUser &AUser, TJson &AAnswer) const;
    // The first fault for that kind (counted down); false when none.
    bool TakeFault(const QString &AKind, TFault &AFault);
    QString UserByDeviceToken(const QString &AToken) const;

    HttpsFixture FWeb;
    TestSigningKey FKey;
    QString FPublicKeyText;
    std::unique_ptr<TestSigningKey> FOtherKey;
    mutable std::mutex FLock;
    QMap<QString, QString> FOrganisations;
    QMap<QString, TUser> FUsers;
    QString FRightsAction = QStringLiteral("update");
    QList<TFault> FFaults;
    QList<TLogEntry> FLog;
    QMap<QString, TStoredFile> FFiles;
    int FNextFile = 0;
    int FNextToken = 0;
    TJson FUpdateAnswer = TJson::object();
    QHash<QString, QByteArray> FPackages;
};

#pragma once
// CalDAV access to the calendars of IMAP and JMAP accounts. A client is made
// for one operation or one background task and freed by its creator.

#include "uHttpClient.h"

#include <QList>
#include <QString>
#include <memory>

struct TCalDavCalendarInfo
{
    QString Href;         // the calendar collection's absolute URL
    QString DisplayName;
};

class TCalDavClient
{
public:
    // Keeps the start URL and the credentials; makes no request. Requests
    // carry Basic authorisation until UseBearerToken is called.
    TCalDavClient(const QString &AStartUrl, const QString &ALogin, const QString &APassword);
    ~TCalDavClient();
    TCalDavClient(const TCalDavClient &) = delete;
    TCalDavClient &operator=(const TCalDavClient &) = delete;

    // Every later request carries "Authorization: Bearer <token>".
    void UseBearerToken(const QString &AAccessToken);

    // The address of the account that the client serves.
    QString AccountEmail() const { return FAccountEmail; }
    void SetAccountEmail(const QString &AValue) { FAccountEmail = AValue; }

    // Scheme, host and port of the start URL, without a trailing "/"; the
    // whole start URL when it holds no "://" or no "/" after the host.
    QString Authority() const { return FAuthority; }
    QString StartUrl() const { return FStartUrl; }
    // The value of the "Authorization" header of every request.
    QString AuthorizationHeader() const;

    static constexpr int ConnectTimeoutMs = 10000;
    static constexpr int ResponseTimeoutMs = 30000;

private:
    QString FAuthority;
    QString FStartUrl;
    QString FLogin;
    QString FPassword;
    bool FUseBearer = false;
    QString FAccessToken;
    bool FReadOnly = false;
    QString FAccountEmail;
    std::unique_ptr<THttpClient> FHttp;
};

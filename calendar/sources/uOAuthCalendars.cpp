/*
 * Builds CalDAV clients for IMAP accounts and lists a Google user's calendars through the Google
 * Calendar REST API, turning each one into a CalDAV collection URL. The client maker picks bearer
 * or Basic authorisation from the account type. The discovery walks the calendar list page by page
 * with one access token.
 */
#include "uOAuthCalendars.h"

#include "uHttpClient.h"
#include "uJsonUtils.h"
#include "uOAuthClient.h"
#include "uPerfLog.h"

std::unique_ptr<TCalDavClient> MakeCalDavClientForAccount(const QString &AEmail, const TImapAccountConfig &AAccount)
{
    std::unique_ptr<TCalDavClient> client;
    if (IsOAuthAccount(AAccount)) {
        // The token is fetched before any client exists, so a token failure throws and nothing is
        // built.
        const QString token = GetOAuthAccessToken(AEmail, AAccount.OAuthProvider, AAccount.OAuthRefreshToken);
        // Login and password stay empty: once the bearer token is set, AuthorizationHeader never
        // reads them.
        client = std::make_unique<TCalDavClient>(AAccount.CalDavUrl, QString(), QString());
        client->UseBearerToken(token);
    } else {
        client = std::make_unique<TCalDavClient>(AAccount.CalDavUrl, EffectiveCalDavLogin(AAccount),
                                                 EffectiveCalDavPassword(AAccount));
    }
    client->SetAccountEmail(AEmail);
    return client;
}

QList<TCalDavCalendarInfo> DiscoverGoogleCalendarsViaApi(const QString &AAccessToken)
{
    const TGoogleOAuthEndpoints endpoints = GoogleOAuthEndpoints();
    const QString firstUrl = endpoints.CalendarListUrl;
    QList<TCalDavCalendarInfo> calendars;
    QString url = firstUrl;
    // One request per page. The loop stops on a page without a nextPageToken, or on an answer that
    // is not a JSON object, and keeps the calendars gathered so far.
    for (;;) {
        THttpClient http;
        http.SetConnectTimeoutMs(10000);
        http.SetResponseTimeoutMs(30000);
        const THttpHeaders headers{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + AAccessToken}};
        THttpResponse response;
        try {
            // Transport failures such as no network or a timeout surface as EOAuthError carrying
            // the original message.
            response = TimedHttp(QStringLiteral("Google Agenda"), QStringLiteral("GET"), url,
                                 [&] { return http.Get(url, headers); });
        } catch (const Exception &e) {
            throw EOAuthError(
                QStringLiteral("Impossible de joindre l'API Google Calendar (pas de connexion internet ?) : %1")
                    .arg(e.Message()));
        }
        // Any status other than 200 aborts the whole listing, even after page one; only the first
        // 300 characters of the body go into the message.
        if (response.StatusCode != 200)
            throw EOAuthError(QStringLiteral("Enumeration des calendriers Google échouée (HTTP %1) : %2")
                                  .arg(response.StatusCode)
                                  .arg(QString::fromUtf8(response.Body).left(300)));
        const TJson page = ParseJson(response.Body);
        if (page.is_discarded() || !page.is_object())
            break;
        const auto items = page.find("items");
        if (items != page.end() && items->is_array()) {
            for (const TJson &item : *items) {
                if (!item.is_object())
                    continue;
                const auto id = item.find("id");
                if (id == item.end() || !id->is_string())
                    continue;
                // An entry without a string id cannot give a URL and was skipped above; an empty
                // summary falls back to this id as the name.
                const QString idText = JsonText(id->get<std::string>());
                TCalDavCalendarInfo info;
                info.DisplayName = JsonPairStr(item, QStringLiteral("summary"), QString());
                if (info.DisplayName.isEmpty())
                    info.DisplayName = idText;
                info.Href = endpoints.CalDavBaseUrl + OAuthUrlEncode(idText) + QStringLiteral("/events/");
                calendars.append(info);
            }
        }
        const QString next = JsonPairStr(page, QStringLiteral("nextPageToken"), QString());
        if (next.isEmpty())
            break;
        // Each next page is the first URL plus the encoded token, not the previous URL, so page
        // tokens never pile up.
        url = firstUrl + QStringLiteral("&pageToken=") + OAuthUrlEncode(next);
    }
    return calendars;
}

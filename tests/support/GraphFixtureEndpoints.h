#pragma once
// Microsoft Graph and the identity platform played by one HTTPS fixture:
// the program's Graph addresses point at it (Graph under /graph, sign-in
// under /login), its token route hands out an access token, and the circuit
// breakers start closed. Header only: for tests that link the services.
//
//   SetUp:    UseGraphFixture(Web);                 // any tenant, token "tok"
//             UseGraphFixture(Web, "t", "tenant-1"); // only tenant-1's route
//   TearDown: LeaveGraphFixture();

#include "GraphClient.h"
#include "HttpsFixture.h"

inline void UseGraphFixture(HttpsFixture &AWeb, const QString &AAccessToken = QStringLiteral("tok"),
                            const QString &ATenant = QString())
{
    ResetGraphBreakers();
    SetGraphEndpoints({AWeb.Url(QStringLiteral("/graph")), AWeb.Url(QStringLiteral("/login"))});
    const QString route = ATenant.isEmpty() ? QStringLiteral("/login/*")
                                            : QStringLiteral("/login/%1/oauth2/v2.0/token").arg(ATenant);
    const QByteArray body = R"({"token_type":"Bearer","expires_in":3600,"access_token":")" + AAccessToken.toUtf8() +
                            R"("})";
    AWeb.On(QStringLiteral("POST"), route, [body](const TFixtureRequest &) { return TFixtureResponse::Json(200, body); });
}

// The program's own addresses again, the breakers closed.
inline void LeaveGraphFixture()
{
    SetGraphEndpoints({});
    ResetGraphBreakers();
}

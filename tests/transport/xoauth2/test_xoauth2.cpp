// The XOAUTH2 initial response sent by the IMAP and SMTP sign-ins.

#include "uOAuthClient.h"

#include <gtest/gtest.h>

// Checks that BuildXOAuth2InitialResponse gives base64 text that strictly decodes to the SASL
// XOAUTH2 form "user=", then "auth=Bearer", with \x01 separators and a closing pair. It covers a
// plain address, a non-ASCII address sent as UTF-8, empty input and a 600-character token.
TEST(XOAuth2, InitialResponseDecodesToTheSaslText)
{
    struct Case
    {
        const char *name;
        QString email, token;
        QByteArray expected; // the decoded response
    };
    const QString longToken = QString(600, QLatin1Char('t'));
    const Case cases[] = {
        {"plain", QStringLiteral("alice@example.org"), QStringLiteral("ya29.abc"),
         "user=alice@example.org\x01" "auth=Bearer ya29.abc\x01\x01"},
        {"non-ASCII address as UTF-8", QStringLiteral("élodie@exemple.fr"), QStringLiteral("tok"),
         "user=\xc3\xa9lodie@exemple.fr\x01" "auth=Bearer tok\x01\x01"},
        {"empty", QString(), QString(), "user=\x01" "auth=Bearer \x01\x01"},
        {"long token", QStringLiteral("a@b.c"), longToken,
         "user=a@b.c\x01" "auth=Bearer " + longToken.toLatin1() + "\x01\x01"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString r = BuildXOAuth2InitialResponse(c.email, c.token);
        // The response travels on the command line itself, so a line break must never appear, even
        // for a long token.
        EXPECT_FALSE(r.contains(QLatin1Char('\r')) || r.contains(QLatin1Char('\n')));
        EXPECT_EQ(QByteArray::fromBase64(r.toLatin1(), QByteArray::AbortOnBase64DecodingErrors), c.expected);
    }
    // This pins the exact encoded text, not only what it decodes to.
    EXPECT_EQ(BuildXOAuth2InitialResponse(QString(), QString()), QStringLiteral("dXNlcj0BYXV0aD1CZWFyZXIgAQE="));
}

#pragma once
// Shared by the OAuth tests: a fresh profile with the test CA trusted, a
// manual clock, and the browser's part of a sign-in played with plain HTTP.

#include "OAuthFixture.h"
#include "TestEnv.h"
#include "TestPki.h"
#include "uAppDatabase.h"
#include "uImapVault.h"
#include "uClock.h"
#include "uHttpClient.h"
#include "uOAuthClient.h"
#include "uProfiles.h"

#include <gtest/gtest.h>
#include <memory>
#include <ostream>

inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

class OAuthTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CloseDatabase();
        ResetAccountTables();
        FHome = std::make_unique<testenv::ScopedDataHome>();
        SetCurrentProfileName(QStringLiteral("Test"));
        SetGlobalClock(&FClock);
    }
    void TearDown() override
    {
        SetGlobalClock(nullptr);
        CloseDatabase();
        ResetAccountTables();
        SetCurrentProfileName(QString());
        FHome.reset();
    }

    // What the consent window would catch: the authorisation page's redirect
    // target, read from the fixture's 302 answer.
    static QString FollowAuthorizeUrl(const QString &AUrl)
    {
        THttpClient http;
        const THttpResponse r = http.Get(AUrl);
        EXPECT_EQ(r.StatusCode, 302) << r.Body.toStdString();
        return r.Headers.Value(QStringLiteral("Location"));
    }

    template <typename F>
    static QString OAuthErrorOf(F AAction)
    {
        try {
            AAction();
        } catch (const EOAuthError &e) {
            return e.Message();
        }
        return QStringLiteral("(no error)");
    }

    TestPki::ScopedTrust FTrust;
    TManualClock FClock;
    std::unique_ptr<testenv::ScopedDataHome> FHome;
};

#pragma once
// A Graph client talking to the HTTPS fixture server, with a token endpoint
// that always answers and a manual clock (throttling pauses never sleep).

#include "GraphClient.h"

#include "GraphFixtureEndpoints.h"
#include "HttpsFixture.h"
#include "TestPki.h"
#include "uClock.h"
#include "uPermissions.h"

#include <gtest/gtest.h>

class GraphOpsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetGlobalClock(&Clock);
        ResetRestrictionState();
        UseGraphFixture(Web, QStringLiteral("tok-1"));
        Client = std::make_unique<TGraphClient>(QStringLiteral("tenant-1"), QStringLiteral("client-1"),
                                                QStringLiteral("secret"));
    }
    void TearDown() override
    {
        Client.reset();
        LeaveGraphFixture();
        ResetRestrictionState();
        SetGlobalClock(nullptr);
    }

    // "/graph/v1.0" + path.
    static QString G(const QString &path) { return QStringLiteral("/graph/v1.0") + path; }

    // The requests that reached Graph (token requests left out).
    QList<TFixtureRequest> GraphRequests() const
    {
        QList<TFixtureRequest> out;
        for (const TFixtureRequest &r : Web.Requests())
            if (r.Path.startsWith(QStringLiteral("/graph/")))
                out.append(r);
        return out;
    }

    TestPki::ScopedTrust Trust;
    TManualClock Clock;
    HttpsFixture Web;
    std::unique_ptr<TGraphClient> Client;
};

#pragma once
// Shared bits of the IMAP session tests.

#include "ScriptedImapServer.h"
#include "uClock.h"
#include "uImapClient.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <ostream>

inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

// A session whose inner machinery the tests can reach.
class TProbeClient : public TImapClient
{
public:
    using TImapClient::TImapClient;
    using TImapClient::NextTag;
    using TImapClient::ReadResponseLine;
    using TImapClient::ReadTaggedResponse;
    using TImapClient::SendCommand;
    using TImapClient::UidSearch;
    void SetTagSeq(qint32 AValue) { FTagSeq = AValue; }
};

// Runs the session against a scripted server without the real pause after
// connecting; prints the protocol log of every test.
class ScriptedSessionTest : public ::testing::Test
{
protected:
    void SetUp() override { SetGlobalClock(&FClock); }
    void TearDown() override { SetGlobalClock(nullptr); }

    std::unique_ptr<TProbeClient> MakeClient(const QString &ALogin = QStringLiteral("alice"),
                                             const QString &APassword = QStringLiteral("secret"))
    {
        return std::make_unique<TProbeClient>(QStringLiteral("127.0.0.1"), FServer.Port(), false, false,
                                              ALogin, APassword);
    }

    // Ends the script after the client is gone and checks the server's side.
    void Finish(std::unique_ptr<TProbeClient> &AClient)
    {
        AClient.reset();
        FServer.Finish();
        Print(FServer);
        EXPECT_EQ(FServer.Errors(), QStringList());
    }

    static void Print(const ScriptedImapServer &AServer, const char *ACase = nullptr)
    {
        std::cout << "---- " << ::testing::UnitTest::GetInstance()->current_test_info()->name();
        if (ACase)
            std::cout << " (" << ACase << ')';
        std::cout << '\n';
        for (const QString &line : AServer.Transcript())
            std::cout << "  " << line.toStdString() << '\n';
    }

    TManualClock FClock;
    ScriptedImapServer FServer;
};

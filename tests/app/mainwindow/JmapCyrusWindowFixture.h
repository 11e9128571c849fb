#pragma once
// A main window with fake services next to a real Cyrus that holds the JMAP
// user "alice": a session adapter signed in as her, and messages imported
// into her inbox.

#include "CyrusJmapServer.h"
#include "MainWindowFixture.h"
#include "TestPki.h"
#include "uJmapClient.h"
#include "uJmapImapAdapter.h"

class JmapCyrusWindowTest : public MainWindowTest
{
protected:
    static void SetUpTestSuite()
    {
        Cyrus = new CyrusJmapServer();
        Cyrus->AddUser(QStringLiteral("alice"));
    }
    static void TearDownTestSuite()
    {
        delete Cyrus;
        Cyrus = nullptr;
    }
    void TearDown() override
    {
        if (Window)
            State().FCurrentPageRows.clear();
        MainWindowTest::TearDown();
    }
    static std::unique_ptr<TJmapImapAdapter> Adapter()
    {
        auto a = std::make_unique<TJmapImapAdapter>(Cyrus->BaseUrl(), QStringLiteral("alice"), QStringLiteral("pw"));
        a->SetCaFile(TestPki::Instance().CaFile());
        return a;
    }
    // Imports the messages into the inbox; their email ids in order.
    static QStringList ImportToInbox(const QList<QByteArray> &AMessages)
    {
        TJmapClient c(Cyrus->BaseUrl(), QStringLiteral("alice"), QStringLiteral("pw"));
        c.SetCaFile(TestPki::Instance().CaFile());
        c.SetResponseTimeoutMs(CyrusJmapServer::SeedingResponseMs);
        c.Connect();
        QString inbox;
        for (const TJmapMailbox &m : c.GetMailboxes())
            if (m.Role == u"inbox")
                inbox = m.Id;
        QStringList ids;
        for (const QByteArray &mime : AMessages)
            ids << c.ImportEmail(c.UploadBlob(mime), inbox, {}, QString());
        return ids;
    }
    static inline CyrusJmapServer *Cyrus = nullptr;
};

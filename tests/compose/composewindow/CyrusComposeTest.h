#pragma once
// Compose windows whose JMAP account is a user of a real Cyrus server
// ("alice"), its session opened. Header only.

#include "ComposeWindowFixture.h"
#include "CyrusJmapServer.h"
#include "TestPki.h"
#include "uJmapImapAdapter.h"

namespace composetest {

class CyrusComposeTest : public ComposeWindowTest
{
protected:
    // ASmtpPort: where the server hands submitted mail (0: nowhere).
    void StartCyrus(quint16 ASmtpPort = 0)
    {
        Cyrus = std::make_unique<CyrusJmapServer>(CyrusJmapOptions{.SmtpPort = ASmtpPort});
        Cyrus->AddUser(QStringLiteral("alice"));
        auto adapter = std::make_unique<TJmapImapAdapter>(Cyrus->BaseUrl(), QStringLiteral("alice"), QStringLiteral("pw"));
        adapter->SetCaFile(TestPki::Instance().CaFile());
        adapter->Connect();
        Jmap->ImapClient = std::move(adapter);
    }
    void TearDown() override
    {
        ComposeWindowTest::TearDown();
        Cyrus.reset();
    }
    TJmapImapAdapter &Adapter() { return dynamic_cast<TJmapImapAdapter &>(*Jmap->ImapClient); }

    std::unique_ptr<CyrusJmapServer> Cyrus;
};

} // namespace composetest

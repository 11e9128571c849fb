#pragma once
// A main window with fake services (see MainWindowFixture.h) whose Graph
// clients talk to an HTTPS fixture standing in for Graph and the identity
// platform; the services can be adjusted before the window is created.

#include "../mainwindow/MainWindowFixture.h"

#include "GraphClient.h"
#include "GraphFixtureEndpoints.h"
#include "HttpsFixture.h"
#include "TestPki.h"
#include "uImapVault.h"
#include "uPermissions.h"
#include "uTenantVault.h"

#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

class AccountsTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        ResetRestrictionState();
        ResetTenantsTable();
        ResetAccountTables();
        UseGraphFixture(Web);
    }
    // The identity platform hands out a token to every tenant.
    void AnswerTokens() { UseGraphFixture(Web); }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        LeaveGraphFixture();
        ResetRestrictionState();
    }

    // Creates the window with the fakes, then the adjustments of Tweak.
    TTestMain &CreateWith(const std::function<void(TMainServices &)> &ATweak = {})
    {
        ResetTenantsTable();
        ResetAccountTables();
        TMainServices s = Fakes.Make();
        FillMainServiceDefaults(s);
        if (ATweak)
            ATweak(s);
        Window = std::make_unique<TTestMain>(std::move(s));
        return *Window;
    }

    // Runs every held job, each on its own thread, and their completions.
    void RunJobs()
    {
        while (!Fakes.HeldJobs.empty())
            Fakes.RunNextJob();
        Pump();
    }

    // Every node of a tree as "caption" (top level) or "  caption" (child).
    static QStringList TreeLines(QTreeWidget *tree)
    {
        QStringList out;
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            out << ((*it)->parent() ? QStringLiteral("  ") : QString()) + (*it)->text(0);
        return out;
    }
    QTreeWidgetItem *NodeOf(const QString &email) const
    {
        for (QTreeWidgetItemIterator it(Window->tvMailboxes); *it; ++it)
            if (TMailboxEntry *e = TfrmMain::NodeEntry(*it); e && e->Email == email)
                return *it;
        return nullptr;
    }

    static TTenantConfig Tenant(const QString &section, const QString &name, const QString &tenantId)
    {
        TTenantConfig t;
        t.SectionName = section;
        t.Name = name;
        t.TenantId = tenantId;
        t.ClientId = QStringLiteral("client");
        t.ClientSecret = tenantId.isEmpty() ? QString() : QStringLiteral("secret");
        return t;
    }

    TestPki::ScopedTrust Trust;
    HttpsFixture Web;
};

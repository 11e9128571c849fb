#pragma once
// Message windows made from real loaders against loopback peers: a Graph
// fixture (messages, drafts, attachments, errors on demand), the EWS test
// peer, Dovecot; the compose launcher replaced by a recording one and every
// dialog scripted.

#include "FakeGraph.h"
#include "ProfileTest.h"
#include "ScriptedDialogs.h"
#include "TestPki.h"
#include "uComposeLauncher.h"
#include "uJsonUtils.h"
#include "uMailboxTypes.h"
#include "uMessageView.h"
#include "uReadingWindow.h"

#include <QHash>
#include <QPointer>
#include <QVariant>
#include <memory>

namespace windowtest {

bool WaitFor(const std::function<bool()> &ACondition, int ATimeoutMs = 30000);

class WindowTest : public ProfileTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A window of the test's accounts (freed at the end if still open).
    TfrmMailDetail &NewWindow();
    TMailboxEntry &AddAccount(const QString &AEmail, TGraphClient *AGraph = nullptr, TEwsClient *AEws = nullptr,
                              std::unique_ptr<TImapClient> AImap = {});
    bool WaitForPage(TfrmMailDetail &AWindow, int ATimeoutMs = 120000);
    QVariant Js(TfrmMailDetail &AWindow, const QString &AScript);
    QStringList ContactRows(const TfrmMailDetail &AWindow) const; // "identity|address|position"
    QStringList ListRows(QTreeWidget *AList) const;                // "name|size|type"
    QStringList Notices() const;                                   // messages asked, in order

    TScriptedDialogs Dialogs;
    TComposeMailboxList Mailboxes;
    TMailDetailAccountsPtr Accounts;
    TRecordingComposeLauncher *Compose = nullptr;
    QList<QPointer<TfrmMailDetail>> Windows;
};

} // namespace windowtest

#pragma once
// Small helpers of the navigation tests: an account selected in the account
// tree without running its change handler, and the subjects on screen.

#include "uMain.h"

#include <QSignalBlocker>
#include <QTreeWidget>

inline void SelectAccountNode(TfrmMain &AWindow, TMailboxEntry *AEntry)
{
    auto *node = new QTreeWidgetItem(QStringList{AEntry->Email});
    node->setData(0, TfrmMain::kNodeEntryRole, QVariant::fromValue(quintptr(AEntry)));
    const QSignalBlocker quiet(AWindow.tvMailboxes);
    AWindow.tvMailboxes->addTopLevelItem(node);
    AWindow.tvMailboxes->setCurrentItem(node);
}

inline QStringList PageSubjects(const TMessageRows &ARows)
{
    QStringList s;
    for (const TMessageRow &r : ARows)
        s << r.Subject;
    return s;
}

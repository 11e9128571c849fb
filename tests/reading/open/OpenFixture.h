#pragma once
// The program's reading pane in a main window with fake services, the
// compose launcher replaced by a recording one, and helpers to put rows in
// the list, select them without the pane showing them, and find the message
// windows that opened.

#include "PaneFixture.h"
#include "uComposeLauncher.h"
#include "uReadingWindow.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QSignalBlocker>
#include <QStackedWidget>

namespace opentest {

class OpenMessageTest : public panetest::PaneTest
{
protected:
    void SetUp() override
    {
        PaneTest::SetUp();
        auto recorder = std::make_unique<TRecordingComposeLauncher>();
        Compose = recorder.get();
        SetComposeLauncher(std::move(recorder));
    }
    void TearDown() override
    {
        CloseWindows();
        SetComposeLauncher(nullptr);
        Compose = nullptr;
        PaneTest::TearDown();
    }

    // The message windows shown now.
    static QList<TfrmMailDetail *> OpenWindows()
    {
        QList<TfrmMailDetail *> found;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *detail = qobject_cast<TfrmMailDetail *>(w); detail && detail->isVisible())
                found << detail;
        return found;
    }
    static void CloseWindows()
    {
        for (TfrmMailDetail *w : OpenWindows())
            delete w;
        QCoreApplication::processEvents();
    }
    // Selects the lines of these messages; the pane does not show them, the
    // ribbon follows.
    void SelectQuietly(const QStringList &AMsgIds)
    {
        TMessageListView *list = Window->lvMessages;
        {
            const QSignalBlocker quiet(list->selectionModel());
            list->clearSelection();
            for (const QString &id : AMsgIds)
                list->selectionModel()->select(list->Model()->index(LineOf(id), 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        Window->ReadingPane().UpdateMessageButtons();
    }
    bool LineUnread(const QString &AMsgId) const { return Window->lvMessages->Model()->LineUnread(LineOf(AMsgId)); }
    bool PageRowUnread(const QString &AMsgId)
    {
        for (const TMessageRow &row : State().FCurrentPageRows)
            if (row.MsgId == AMsgId)
                return row.Unread;
        return false;
    }
    static bool OnContacts(const TfrmMailDetail &AWindow)
    {
        return AWindow.pnlContent->currentWidget() == AWindow.pnlContacts;
    }

    TRecordingComposeLauncher *Compose = nullptr;
};

} // namespace opentest

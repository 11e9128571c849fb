#pragma once
// The dialog "Message d'absence": the automatic replies of a Microsoft 365
// mailbox (off, always on, or on between two dates), one HTML message written
// in the program's editor, for senders inside the organisation and, when
// ticked, for external senders (known contacts only, or everybody). Read at
// opening and written on "OK" through Graph, synchronously under the
// hourglass. User-interface thread only.

#include "uAutoReplyLogic.h"
#include "uJsonUtils.h"

#include <QDialog>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QDateEdit;
class QGroupBox;
class QPushButton;
class QTimeEdit;
class QWidget;
class TEditorHost;
class TMailboxEntry;

class TfrmAutoReplyEdit : public QDialog
{
    Q_OBJECT
public:
    // Nothing unless the account exists and has a Graph client; else the
    // modal dialog, loaded from the server.
    static void Execute(TMailboxEntry *AEntry);

    explicit TfrmAutoReplyEdit(TMailboxEntry *AEntry, QWidget *AParent = nullptr);
    ~TfrmAutoReplyEdit() override;

    // Reads the server's setting (an error is shown; the defaults stay).
    void LoadFromServer();
    void LoadAutoReplySettings(const TJson &ASetting);
    // What the controls say (the message aside).
    TAutoReplyForm Form() const;
    void UpdateAutoReplyControls();
    // Puts the message read from the server into the editor once both are ready.
    void ApplyPendingReplyHtml();
    // Checks, then asks the editor for its HTML; the write follows.
    void SaveSettingsAsync();
    // Writes the setting with AHtml as the message; closes on success.
    void WriteAutoReplySettings(const QString &AHtml);

    TEditorHost *EditorHost() const { return FEditorHost; }
    bool SettingsLoaded() const { return FSettingsLoaded; }

    // The controls, for tests. The groups' ids are the choices' indexes.
    QButtonGroup *rgStatus = nullptr;
    QWidget *pnlSchedule = nullptr;
    QDateEdit *dtStartDate = nullptr;
    QTimeEdit *dtStartTime = nullptr;
    QDateEdit *dtEndDate = nullptr;
    QTimeEdit *dtEndTime = nullptr;
    QWidget *pnlEditor = nullptr;
    QCheckBox *chkExternalEnabled = nullptr;
    QGroupBox *rgExternalAudienceBox = nullptr;
    QButtonGroup *rgExternalAudience = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

private:
    void SetSchedule(const QDateTime &AStart, const QDateTime &AEnd);
    void SetButtonsEnabled(bool AEnabled);

    TMailboxEntry *FEntry = nullptr;
    TEditorHost *FEditorHost = nullptr;
    bool FSettingsLoaded = false;
    QString FPendingHtml;
    std::optional<TJson> FLoadedSetting; // as the server gave it at opening
};

#pragma once
// Guards every attachment that leaves the program for the disk or the
// desktop. Before an attachment is opened, a dangerous file type asks the
// user first, then the workstation's antivirus (clamd, when it answered at
// start) scans the content; before one is saved, only the scan applies.
// Files written for the user are marked as coming from the Internet (the
// extended attribute "user.xdg.origin.url" = "about:internet") and lose any
// execute bit. Used by the reading pane, the reading window and the compose
// window. User-interface thread (the questions are modal).
//
// A scan that fails (the daemon's "ERROR", silence, time-out, a vanished
// socket) is logged and counts as clean, as does any content when no scanner
// is available: the extension list then protects opening alone.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class QFileDialog;

// The 100 dangerous extensions, lower case with their dot.
extern const QStringList DangerousAttachmentExtensions;

// Where the diagnostics go (the main window's log), written with the prefix
// "Sécurité pièces jointes : "; lines written while it is unset are dropped,
// except the scanner's start-up outcome, which is written once a procedure is
// set.
class TAttachmentSafetyLogHook
{
public:
    TAttachmentSafetyLogHook &operator=(std::function<void(const QString &)> AProc);
    TAttachmentSafetyLogHook &operator=(std::nullptr_t);
    explicit operator bool() const;
    void operator()(const QString &AText) const;
};
extern TAttachmentSafetyLogHook AttachmentSafetyLogProc;

void AttachmentSafetyLog(const QString &AText);

// True when the extension (from the last "." of SafeFileName(AName)) is on
// the list; AExt gets it lower-cased ('' without extension).
bool IsDangerousAttachmentExtension(const QString &AName, QString &AExt);

// Start of the module: asks the daemon on its socket for "PONG". Without an
// argument the socket is the setting "ClamdSocket" of section "App"
// (default: Debian's "/var/run/clamav/clamd.ctl"). Not retried later.
void LoadAmsi();
void LoadAmsi(const QString &ASocketPath);
// End of the module: forgets the scanner and clears the log hook.
void UnloadAmsi();
bool ScannerAvailable();
// Time limits of the scanner (connect, answer); tests shorten them.
void SetScannerTimeouts(int AConnectMs, int AAnswerMs);

// True when the scanner reports the content as malware. False without a
// scanner, for empty content, and when the scan failed (logged).
bool AmsiScanAttachment(const QString &AName, const QByteArray &AData);

// True when the attachment may be opened: up to two Yes/No questions (the
// dangerous type, then a detection). Declining the first skips the scan.
bool ConfirmOpenAttachment(const QString &AName, const QByteArray &AData);
// True when the attachment may be saved: one Yes/No question on a detection.
bool ConfirmSaveAttachment(const QString &AName, const QByteArray &AData);

// Marks an existing file as coming from the Internet and clears its execute
// bits; a failure is logged, never raised.
void MarkFileFromInternet(const QString &APath);

// What the save dialog of an attachment starts with.
struct TAttachmentSaveDialog
{
    QString FileName;
    QString DefaultSuffix;   // without dot; empty when the name has no usable extension
    QStringList NameFilters; // "Fichier PDF (*.pdf)", "Tous les fichiers (*.*)"
    int FilterIndex = 1;     // 1-based: the first filter is selected
    QString Filter() const { return NameFilters.join(QStringLiteral(";;")); }
};
TAttachmentSaveDialog AttachmentSaveDialogSetup(const QString &AFileName);
void PrepareAttachmentSaveDialog(QFileDialog &ADialog, const QString &AFileName);

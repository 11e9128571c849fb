/*
 * Decides whether an attachment may be opened or saved, and prepares the written file and the save
 * dialog for it. The socket path, the log procedure and the pending start-up line are shared state
 * behind gLock; the scanner's availability and time limits are atomics read without it. LoadAmsi
 * must run before any scan, because AmsiScanAttachment returns false while gAvailable is false;
 * UnloadAmsi clears all of this state again. ConfirmOpenAttachment checks the extension list and
 * then the scan, ConfirmSaveAttachment checks only the scan, and both ask through modal dialogs.
 * Log lines go through the hook object, whose procedure may be set before or after LoadAmsi.
 */
#include "uAttachmentSafety.h"

#include "uAppDatabase.h"
#include "uClamdScanner.h"
#include "uJsonUtils.h"
#include "uMessageBox.h"

#include <QFileDialog>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/xattr.h>

// Compared with the lower-cased text from the last dot, so entries must stay lower case with their
// leading dot; a name such as "a.pdf.exe" is judged only on ".exe".
const QStringList DangerousAttachmentExtensions = {
    ".ade", ".adp", ".app", ".application", ".bas", ".bat", ".cab", ".chm", ".cmd", ".com", ".cpl", ".crt",
    ".exe", ".fxp", ".gadget", ".hta", ".inf", ".ins", ".isp", ".its", ".js", ".jse", ".ksh", ".lnk", ".mad",
    ".maf", ".mag", ".mam", ".maq", ".mar", ".mas", ".mat", ".mau", ".mav", ".maw", ".mda", ".mdb", ".mde",
    ".mdt", ".mdw", ".mdz", ".msc", ".msh", ".msh1", ".msh2", ".mst", ".msi", ".msp", ".ops", ".pcd", ".pif",
    ".plg", ".prf", ".prg", ".ps1", ".ps2", ".reg", ".scf", ".scr", ".sct", ".shb", ".shs", ".url", ".vb",
    ".vbe", ".vbp", ".vbs", ".ws", ".wsc", ".wsf", ".jar", ".jnlp", ".iso", ".img", ".vhd", ".vhdx",
    ".library-ms", ".search-ms", ".searchconnector-ms", ".settingcontent-ms", ".appref-ms", ".appx",
    ".appxbundle", ".msix", ".msixbundle", ".psm1", ".wsh", ".xll", ".website", ".diagcab", ".one", ".py",
    // What this desktop runs or installs with a double click.
    ".desktop", ".sh", ".run", ".appimage", ".deb", ".rpm", ".flatpakref", ".snap",
};

// Holds no data of its own: each operator works on gLogProc below, so every use of this object
// reaches the same procedure.
TAttachmentSafetyLogHook AttachmentSafetyLogProc;

namespace {

// Passed to ReadSetting as the default value of the "ClamdSocket" setting read by LoadAmsi().
const QString kDefaultClamdSocket = QStringLiteral("/var/run/clamav/clamd.ctl");

// Guards gLogProc, gPendingOutcome and gSocketPath; both places that call a log procedure release
// it first, so a procedure that calls back into this module does not block on this non-recursive
// mutex.
QMutex gLock;
std::function<void(const QString &)> gLogProc;
// Holds a single line: a second LoadAmsi before any hook exists replaces the first outcome.
QString gPendingOutcome; // the scanner's start-up line, kept until a hook exists
QString gSocketPath;
std::atomic<bool> gAvailable{false};
// Starts from the TClamdTimeouts defaults (2000 ms to connect, 30000 ms to answer) until
// SetScannerTimeouts changes them.
std::atomic<int> gConnectMs{TClamdTimeouts().ConnectMs};
std::atomic<int> gAnswerMs{TClamdTimeouts().AnswerMs};

QString SocketPath()
{
    // Returned by value under the lock, because LoadAmsi and UnloadAmsi rewrite the path.
    QMutexLocker lock(&gLock);
    return gSocketPath;
}

TClamdTimeouts Timeouts()
{
    return {gConnectMs.load(), gAnswerMs.load()};
}

// The start-up outcome goes to the log at once when a hook exists, else
// when one is set.
void LogOutcome(const QString &AText)
{
    // The prefix is added here, so the stored pending line is complete and operator= can deliver
    // it unchanged.
    const QString line = QStringLiteral("Sécurité pièces jointes : ") + AText;
    std::function<void(const QString &)> proc;
    {
        QMutexLocker lock(&gLock);
        // Without a procedure the line waits instead of being dropped; lines from
        // AttachmentSafetyLog get no such treatment.
        if (!gLogProc) {
            gPendingOutcome = line;
            return;
        }
        // A copy of the procedure is taken so that the call below runs without the lock.
        proc = gLogProc;
    }
    proc(line);
}

// AWhat is the verb inserted at "%1": "ouvrez" gives "Ne l'ouvrez QUE si…".
QString DetectionQuestion(const QString &AName, const QString &AWhat)
{
    return QStringLiteral("Cette pièce jointe (\"") + AName
        + QStringLiteral("\") a été détectée comme POTENTIELLEMENT DANGEREUSE par l'antivirus de ce poste.\r\n\r\n")
        + QStringLiteral("Ne l'%1 QUE si vous êtes absolument certain de sa provenance.\r\n\r\n").arg(AWhat)
        + QStringLiteral("Voulez-vous vraiment continuer ?");
}

QString FileExtension(const QString &AName)
{
    // Uses the last dot, so "a.tar.gz" gives ".gz", "name." gives "." and a name without a dot
    // gives an empty string.
    const qsizetype dot = AName.lastIndexOf(u'.');
    return dot < 0 ? QString() : AName.mid(dot);
}

} // namespace

TAttachmentSafetyLogHook &TAttachmentSafetyLogHook::operator=(std::function<void(const QString &)> AProc)
{
    QString pending;
    {
        QMutexLocker lock(&gLock);
        gLogProc = std::move(AProc);
        // The pending line is taken under the lock, so it is delivered once; assigning an empty
        // function leaves it waiting.
        if (gLogProc)
            pending.swap(gPendingOutcome);
    }
    if (!pending.isEmpty())
        (*this)(pending);
    return *this;
}

TAttachmentSafetyLogHook &TAttachmentSafetyLogHook::operator=(std::nullptr_t)
{
    // Goes through the other overload with an empty function, so any pending line is kept.
    return *this = std::function<void(const QString &)>();
}

TAttachmentSafetyLogHook::operator bool() const
{
    QMutexLocker lock(&gLock);
    return bool(gLogProc);
}

void TAttachmentSafetyLogHook::operator()(const QString &AText) const
{
    std::function<void(const QString &)> proc;
    {
        QMutexLocker lock(&gLock);
        proc = gLogProc;
    }
    // With no procedure set, the line is silently dropped.
    if (proc)
        proc(AText);
}

void AttachmentSafetyLog(const QString &AText)
{
    AttachmentSafetyLogProc(QStringLiteral("Sécurité pièces jointes : ") + AText);
}

bool IsDangerousAttachmentExtension(const QString &AName, QString &AExt)
{
    // Judged on SafeFileName(AName), the same form that the open question shows to the user.
    AExt = FileExtension(SafeFileName(AName)).toLower();
    return !AExt.isEmpty() && DangerousAttachmentExtensions.contains(AExt);
}

void LoadAmsi()
{
    // Trimmed so that blanks around the setting do not change the socket path.
    LoadAmsi(ReadSetting(QStringLiteral("App"), QStringLiteral("ClamdSocket"), kDefaultClamdSocket).trimmed());
}

void LoadAmsi(const QString &ASocketPath)
{
    {
        QMutexLocker lock(&gLock);
        // The path is stored even when the ping fails; scanning stays off through gAvailable.
        gSocketPath = ASocketPath;
    }
    QString error;
    // Blocks the caller for up to the connect limit plus the answer limit (32 s with the
    // defaults).
    const bool pong = ClamdPing(ASocketPath, error, Timeouts());
    gAvailable.store(pong);
    if (pong)
        LogOutcome(QStringLiteral("antivirus clamd disponible (%1).").arg(ASocketPath));
    else
        LogOutcome(QStringLiteral("clamd injoignable sur %1 (%2) - scan antivirus indisponible, verification "
                                  "limitee a la liste noire d'extensions.")
                       .arg(ASocketPath, error));
}

void UnloadAmsi()
{
    // Availability is cleared first; a scan that has already passed its check then meets an empty
    // path, which Connect rejects, and the scan counts as no detection.
    gAvailable.store(false);
    QMutexLocker lock(&gLock);
    gSocketPath.clear();
    gPendingOutcome.clear();
    // Later log lines are dropped until a new procedure is assigned.
    gLogProc = nullptr;
}

bool ScannerAvailable()
{
    return gAvailable.load();
}

void SetScannerTimeouts(int AConnectMs, int AAnswerMs)
{
    gConnectMs.store(AConnectMs);
    gAnswerMs.store(AAnswerMs);
}

bool AmsiScanAttachment(const QString &AName, const QByteArray &AData)
{
    // Empty content is never sent; callers cannot tell this case, or the absence of a scanner,
    // from a clean scan.
    if (!gAvailable.load() || AData.isEmpty())
        return false;
    const TClamdResult r = ClamdScan(SocketPath(), AData, Timeouts());
    // Only a failure is logged; a detection is reported by the callers' questions.
    if (r.Verdict == TClamdVerdict::Failed)
        AttachmentSafetyLog(QStringLiteral("scan clamd echoue pour \"%1\" (%2) - fichier ouvert/enregistre sans "
                                           "verification.")
                                .arg(AName, r.Detail));
    return r.Verdict == TClamdVerdict::Found;
}

bool ConfirmOpenAttachment(const QString &AName, const QByteArray &AData)
{
    QString ext;
    // Short-circuit: a harmless type asks nothing, and any answer other than Yes returns before
    // the scan.
    if (IsDangerousAttachmentExtension(AName, ext)
        && ShowMessageDialog(QStringLiteral("Ce type de pièce jointe (%1) est dangereux : ne l'ouvrez pas à moins "
                                            "d'être sûr de ce que vous faites.")
                                     .arg(ext)
                                 + QStringLiteral("\r\n\r\nVoulez-vous vraiment ouvrir \"") + SafeFileName(AName)
                                 + QStringLiteral("\" ?"),
                             mtWarning, {mbYes, mbNo})
               != mrYes)
        return false;
    // The scan still runs after the user has accepted the type warning.
    if (AmsiScanAttachment(AName, AData)
        && ShowMessageDialog(DetectionQuestion(AName, QStringLiteral("ouvrez")), mtError, {mbYes, mbNo}) != mrYes)
        return false;
    return true;
}

bool ConfirmSaveAttachment(const QString &AName, const QByteArray &AData)
{
    // True unless the content is detected and the answer is anything other than Yes.
    return !(AmsiScanAttachment(AName, AData)
             && ShowMessageDialog(DetectionQuestion(AName, QStringLiteral("enregistrez")), mtError, {mbYes, mbNo})
                    != mrYes);
}

void MarkFileFromInternet(const QString &APath)
{
    const QByteArray path = APath.toLocal8Bit();
    static const char kName[] = "user.xdg.origin.url";
    static const char kValue[] = "about:internet";
    QString failure;
    // The length leaves out the terminating NUL, so the value is exactly the 14 characters; flag 0
    // creates or replaces the attribute.
    if (::setxattr(path.constData(), kName, kValue, sizeof(kValue) - 1, 0) != 0)
        failure = QString::fromLocal8Bit(std::strerror(errno));
    struct stat st{};
    if (::stat(path.constData(), &st) == 0) {
        // 07666 removes only the three execute bits: mode 0755 becomes 0644. chmod runs only when
        // some execute bit is set, and only the first error is kept.
        if ((st.st_mode & 0111) != 0 && ::chmod(path.constData(), st.st_mode & 07666) != 0 && failure.isEmpty())
            failure = QString::fromLocal8Bit(std::strerror(errno));
    } else if (failure.isEmpty()) {
        // A stat error is reported only when setxattr succeeded.
        failure = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (!failure.isEmpty())
        AttachmentSafetyLog(QStringLiteral("marque \"venu d'Internet\" non posee sur \"%1\" : %2").arg(APath, failure));
}

TAttachmentSaveDialog AttachmentSaveDialogSetup(const QString &AFileName)
{
    TAttachmentSaveDialog d;
    d.FileName = AFileName;
    const QString ext = FileExtension(AFileName);
    // At least one character must follow the dot: "rapport.pdf" gives the suffix "pdf" and
    // "Fichier PDF (*.pdf)", while "name." gets only the all-files filter.
    if (ext.size() >= 2) {
        d.DefaultSuffix = ext.mid(1);
        d.NameFilters << QStringLiteral("Fichier %1 (*.%2)").arg(d.DefaultSuffix.toUpper(), d.DefaultSuffix);
    }
    d.NameFilters << QStringLiteral("Tous les fichiers (*.*)");
    // The first filter is the extension filter when there is one, otherwise it is the all-files
    // filter.
    d.FilterIndex = 1;
    return d;
}

void PrepareAttachmentSaveDialog(QFileDialog &ADialog, const QString &AFileName)
{
    const TAttachmentSaveDialog d = AttachmentSaveDialogSetup(AFileName);
    ADialog.setNameFilters(d.NameFilters);
    // Converts the 1-based index; value() gives an empty string when the index is out of range.
    ADialog.selectNameFilter(d.NameFilters.value(d.FilterIndex - 1));
    ADialog.setDefaultSuffix(d.DefaultSuffix);
    ADialog.selectFile(d.FileName);
}

/*
 * Turns a list of named files whose bytes are made on demand into clipboard or drag data that file
 * managers read as file addresses. UniqueShellFileNames fixes the names once, in the constructor.
 * Nothing is written until a file manager asks for "text/uri-list" or the GNOME copied-files
 * format. retrieveData then calls FileUrls, which calls WriteFiles: it makes one folder for the
 * transfer and runs each provider at most once. CopyVirtualFilesToClipboard and
 * DragVirtualFilesToShell are the two entry points that hand a new data object to Qt.
 */
#include "uShellDataObject.h"

#include "uJsonUtils.h"

#include <QClipboard>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

// Set by the window to its log; TransferLog checks it first, so an unset hook drops messages
// instead of calling an empty std::function.
std::function<void(const QString &)> ShellTransferLog;

namespace {

const QString kUriList = QStringLiteral("text/uri-list");
const QString kGnomeCopied = QStringLiteral("x-special/gnome-copied-files");
constexpr int kMaxNameBytes = 255;
// Longer tails after the last dot are not an extension worth keeping.
constexpr int kMaxExtBytes = 64;

void TransferLog(const QString &AText)
{
    if (ShellTransferLog)
        ShellTransferLog(AText);
}

// The text from the last dot on ('' without a dot or for a name that is only a dot-name).
QString ExtensionOf(const QString &AName)
{
    const qsizetype dot = AName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : AName.mid(dot);
}

// AStem cut so that AStem + ATail fits the byte limit; a character is never split.
QString FitStem(const QString &AStem, const QString &ATail)
{
    // Budget left for the stem once the tail is counted in UTF-8. For example, a ".eml" tail
    // leaves 251 bytes, and " (2).eml" leaves 247.
    const int room = kMaxNameBytes - int(ATail.toUtf8().size());
    QString stem = AStem;
    while (!stem.isEmpty() && stem.toUtf8().size() > room) {
        // Cuts one UTF-16 unit at a time. A low surrogate cut off this way leaves its high
        // surrogate behind, which is then cut too, so no half pair reaches the file name.
        stem.chop(1);
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
    }
    return stem;
}

// One name as a Linux file name: no "/" or NUL, no leading dot (a hidden
// file), at most 255 UTF-8 bytes with the extension kept.
void SplitForDisk(const QString &AName, QString &AStem, QString &AExt)
{
    QString name = AName;
    for (QChar &c : name)
        if (c == QLatin1Char('/') || c.unicode() == 0)
            c = QLatin1Char('_');
    // Reached only for an empty input, because replacing characters never shortens the name.
    if (name.isEmpty())
        name = QStringLiteral("fichier");
    if (name.startsWith(QLatin1Char('.')))
        name[0] = QLatin1Char('_');
    // The leading dot is already gone at this point, so a name such as ".bashrc" becomes "_bashrc"
    // with ".bashrc"... no, with ".bashrc" treated as "_bashrc" whose extension is empty, unless
    // it holds another dot.
    AExt = ExtensionOf(name);
    // A tail longer than this stays part of the stem, so FitStem may cut it instead of the stem
    // being cut to nothing.
    if (AExt.toUtf8().size() > kMaxExtBytes)
        AExt.clear();
    AStem = name.left(name.size() - AExt.size());
}

} // namespace

QString SanitizeShellFileName(const QString &AName, const QString &AExt)
{
    QString name = AName;
    for (QChar &c : name)
        if (c.unicode() < 32 || QStringLiteral("\"*/:<>?\\|").contains(c))
            c = QLatin1Char('_');
    name = name.trimmed();
    while (!name.isEmpty() && (name.back() == QLatin1Char('.') || name.back().isSpace()))
        name.chop(1);
    if (name.isEmpty())
        name = QStringLiteral("fichier");
    // The cut counts UTF-16 units, not bytes. The 255-byte limit is applied later by
    // UniqueShellFileNames.
    if (name.size() > 150) {
        name.truncate(150);
        if (name.back().isHighSurrogate())
            name.chop(1);
    }
    // Compares only the text from the last dot. "Report.EML" with ".eml" is left as is, while
    // "a.eml.txt" becomes "a.eml.txt.eml".
    if (!AExt.isEmpty() && ExtensionOf(name).compare(AExt, Qt::CaseInsensitive) != 0)
        name += AExt;
    return name;
}

QStringList UniqueShellFileNames(const QStringList &ANames)
{
    QStringList result;
    result.reserve(ANames.size());
    // Checks the names already accepted, ignoring letter case, so the check depends on the order
    // of the input.
    const auto taken = [&result](const QString &ACandidate) {
        for (const QString &n : result)
            if (n.compare(ACandidate, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    for (const QString &name : ANames) {
        QString stem, ext;
        SplitForDisk(name, stem, ext);
        QString candidate = FitStem(stem, ext) + ext;
        // Tries suffixes from 2 upward. For example, ["a.eml", "A.eml", "a.eml"] gives "a.eml", "A
        // (2).eml", "a (3).eml". The stem is cut again for each suffix, so the result still fits
        // in 255 bytes.
        for (int k = 2; taken(candidate); ++k) {
            const QString tail = QStringLiteral(" (%1)").arg(k) + ext;
            candidate = FitStem(stem, tail) + tail;
        }
        result.append(candidate);
    }
    return result;
}

// ---- The data object ----

TShellFilesDataObject::TShellFilesDataObject(TVirtualFiles AFiles, QString ATempRoot)
    : FFiles(std::move(AFiles)), FTempRoot(std::move(ATempRoot))
{
    QStringList names;
    for (const TVirtualFile &f : FFiles)
        names.append(f.Name);
    // Makes the names unique once, up front, so Files() and the names written on disk agree from
    // the start.
    names = UniqueShellFileNames(names);
    for (qsizetype i = 0; i < FFiles.size(); ++i)
        FFiles[i].Name = names[i];
    // Both lists are sized to the file count and indexed in parallel with FFiles by WriteFiles.
    FLoaded.assign(size_t(FFiles.size()), false);
    for (qsizetype i = 0; i < FFiles.size(); ++i)
        FWritten.append(QUrl());
}

TShellFilesDataObject::~TShellFilesDataObject() = default;

QStringList TShellFilesDataObject::formats() const
{
    QStringList list = QMimeData::formats();
    // The two file formats are advertised only when there is something to offer.
    if (!FFiles.isEmpty())
        list << kUriList << kGnomeCopied;
    return list;
}

bool TShellFilesDataObject::hasFormat(const QString &AType) const
{
    return formats().contains(AType);
}

void TShellFilesDataObject::WriteFiles() const
{
    // Set before the folder is made, so FilesRequested is true even when making the folder fails.
    FRequested = true;
    // The folder is made at the first request only. Later requests write into the same folder, so
    // every file keeps a single path.
    if (FFolder.isEmpty()) {
        const QString root = FTempRoot.isEmpty() ? EnsureProfileTempDir() : FTempRoot;
        QTemporaryDir dir(root + QStringLiteral("/Transfert-XXXXXX"));
        if (!dir.isValid()) {
            TransferLog(QStringLiteral("Glisser/copier vers le bureau impossible : dossier temporaire non cree (%1).")
                            .arg(dir.errorString()));
            return;
        }
        // Removed with the rest of the Temp folder, not when this object goes:
        // a file manager may still be copying after the drop.
        dir.setAutoRemove(false);
        FFolder = dir.path();
    }
    for (qsizetype i = 0; i < FFiles.size(); ++i) {
        if (FLoaded[size_t(i)])
            continue;
        // Called once per transfer, whatever it answers.
        FLoaded[size_t(i)] = true;
        const TVirtualFile &file = FFiles[i];
        QByteArray bytes;
        try {
            if (file.Provider)
                bytes = file.Provider();
        } catch (const std::exception &e) {
            TransferLog(QStringLiteral("Glisser/copier vers le bureau : contenu de \"%1\" indisponible (%2).")
                            .arg(file.Name, InnerErrorText(QString::fromUtf8(e.what()))));
            continue;
        }
        const QString path = FFolder + QLatin1Char('/') + file.Name;
        QFile out(path);
        // NewOnly refuses to overwrite an existing file. Permissions are set to owner-only before
        // any byte is written.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)
            || !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            || out.write(bytes) != bytes.size() || !out.flush()) {
            TransferLog(QStringLiteral("Glisser/copier vers le bureau : contenu de \"%1\" indisponible (%2).")
                            .arg(file.Name, out.errorString()));
            out.close();
            // A partial file is deleted, so FileUrls never lists a file that is cut short.
            QFile::remove(path);
            continue;
        }
        out.close();
        FWritten[i] = QUrl::fromLocalFile(path);
    }
}

QList<QUrl> TShellFilesDataObject::FileUrls() const
{
    // Every format request goes through WriteFiles. Files already loaded are skipped, so a second
    // paste costs no downloads.
    WriteFiles();
    QList<QUrl> urls;
    for (const QUrl &u : FWritten)
        if (!u.isEmpty())
            urls.append(u);
    return urls;
}

QVariant TShellFilesDataObject::retrieveData(const QString &AType, QMetaType APreferred) const
{
    if (AType != kUriList && AType != kGnomeCopied)
        return QMimeData::retrieveData(AType, APreferred);
    if (FFiles.isEmpty())
        return {};
    const QList<QUrl> urls = FileUrls();
    if (AType == kGnomeCopied) {
        // The GNOME format is "copy" followed by one file URL per line.
        QByteArray out("copy");
        for (const QUrl &u : urls)
            out += '\n' + u.toEncoded();
        return out;
    }
    // For "text/uri-list", a caller that asks for text gets URLs separated by CRLF. Any other type
    // gets a list of QUrl values.
    if (APreferred.id() == QMetaType::QByteArray || APreferred.id() == QMetaType::QString) {
        QByteArray out;
        for (const QUrl &u : urls)
            out += u.toEncoded() + "\r\n";
        return APreferred.id() == QMetaType::QString ? QVariant(QString::fromUtf8(out)) : QVariant(out);
    }
    QVariantList list;
    for (const QUrl &u : urls)
        list.append(u);
    return list;
}

// ---- Clipboard and drag ----

bool CopyVirtualFilesToClipboard(const TVirtualFiles &AFiles)
{
    if (AFiles.isEmpty())
        return false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    // The clipboard takes ownership of the object and deletes it when something else replaces it.
    auto *data = new TShellFilesDataObject(AFiles);
    clipboard->setMimeData(data);
    // Reading the object back confirms that the clipboard actually holds this data.
    return clipboard->mimeData() == data;
}

bool DragVirtualFilesToShell(const TVirtualFiles &AFiles, QObject *ASource)
{
    if (AFiles.isEmpty() || !ASource)
        return false;
    // The drag is parented to the source widget. exec blocks until the drop ends, and the
    // providers run inside it.
    auto *drag = new QDrag(ASource);
    drag->setMimeData(new TShellFilesDataObject(AFiles));
    const Qt::DropAction action = drag->exec(Qt::CopyAction, Qt::CopyAction);
    if (action != Qt::IgnoreAction)
        return true;
    // The drag ended without a target taking the files (cancelled or refused).
    TransferLog(QStringLiteral("Glisser vers le bureau sans depot (code 0x%1, effet %2).")
                    .arg(0x00040101, 8, 16, QLatin1Char('0'))
                    .arg(int(action)));
    return false;
}

/*
 * Registers the program as the desktop's handler for mail, contact and calendar files and for
 * mailto links. It writes a hidden desktop entry into the user's applications folder, edits the
 * user's mimeapps.list and then runs update-desktop-database. The list is edited as plain text
 * lines: SplitEntry and JoinEntry read and write "key=a;b;" entries, and AddMimeAssociations and
 * RemoveMimeAssociations change only [Added Associations] groups. Registration first strips the
 * installed entry's id from the list and then adds this handler's id; removal strips both ids and
 * deletes the entry. A write failure raises Exception; RegisterFileAssociations turns it into
 * false and a message, while RemoveShellRegistration ignores it.
 */
#include "uFileTypes.h"

#include "uException.h"
#include "uInstallLayout.h"
#include "uWholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

const QLatin1String kAddedGroup("[Added Associations]");

// A missing or unreadable file reads as empty text, so a missing mimeapps.list is simply created.
QString ReadText(const QString &APath)
{
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

void WriteText(const QString &APath, const QString &AText)
{
    // The parent folder is created first, because the applications and config folders may not
    // exist yet.
    if (!QDir().mkpath(QFileInfo(APath).path()))
        throw Exception(QStringLiteral("Impossible de créer le dossier %1.").arg(QFileInfo(APath).path()));
    if (!WriteFileWhole(APath, AText.toUtf8()))
        throw Exception(QStringLiteral("Écriture impossible : %1").arg(APath));
}

// Lets the desktop see the change (mimeinfo.cache of the applications folder).
void RefreshDesktopDatabase()
{
    // The tool is optional: without it the refresh is skipped without an error.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    if (tool.isEmpty())
        return;
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(tool, {QFileInfo(DesktopEntryPath()).path()});
    // Waits at most five seconds; the tool's result is not checked.
    p.waitForFinished(5000);
}

bool IsGroupHeader(const QString &ALine)
{
    const QString t = ALine.trimmed();
    return t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'));
}

// "key=a;b;" -> key and the non-empty items.
bool SplitEntry(const QString &ALine, QString &AKey, QStringList &AItems)
{
    const QString t = ALine.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char('#')))
        return false;
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    // No '=' or an empty key means the line is not an entry: "=x" is rejected.
    if (eq <= 0)
        return false;
    AKey = t.left(eq).trimmed();
    AItems.clear();
    // Empty items are dropped: "a;;b; " gives a and b.
    for (const QString &item : t.mid(eq + 1).split(QLatin1Char(';')))
        if (!item.trimmed().isEmpty())
            AItems << item.trimmed();
    return true;
}

QString JoinEntry(const QString &AKey, const QStringList &AItems)
{
    // Always ends with ';': key "text/vcard" with items x and y gives "text/vcard=x;y;".
    return AKey + QLatin1Char('=') + AItems.join(QLatin1Char(';')) + QLatin1Char(';');
}

QStringList SplitLines(const QString &AText)
{
    QStringList lines = AText.split(QLatin1Char('\n'));
    // Text ending in a newline splits into a last empty piece; dropping it lets JoinLines restore
    // exactly one final newline, and empty text becomes no lines at all.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString JoinLines(const QStringList &ALines)
{
    return ALines.isEmpty() ? QString() : ALines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace

QString DesktopEntryId()
{
    return QStringLiteral("tolvane-handler.desktop");
}

QString InstalledDesktopEntryId()
{
    return QStringLiteral("tolvane.desktop");
}

QString DesktopEntryPath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("applications/") + DesktopEntryId());
}

QString MimeAppsListPath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(base).filePath(QStringLiteral("mimeapps.list"));
}

QStringList RegisteredMimeTypes()
{
    return {QStringLiteral("message/rfc822"), QStringLiteral("application/vnd.ms-outlook"),
            QStringLiteral("text/vcard"), QStringLiteral("text/calendar"),
            QStringLiteral("x-scheme-handler/mailto")};
}

QString DesktopExecQuote(const QString &AArgument)
{
    // The characters the desktop-entry rules reserve: an argument holding
    // one of them is quoted.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument is quoted so that it still counts as an argument ("").
    bool quote = AArgument.isEmpty();
    for (QChar c : AArgument)
        quote = quote || reserved.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7f;
    // Inside quotes " ` $ \ take a backslash; "%" is always doubled.
    QString text;
    for (QChar c : AArgument) {
        // The backslash escape applies only inside quotes; '%' is doubled in every case, because a
        // single '%' starts a field code.
        if (quote && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')))
            text += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            text += QLatin1Char('%');
        text += c;
    }
    if (quote)
        text = QLatin1Char('"') + text + QLatin1Char('"');
    // The Exec value is a string: a backslash is written twice, line breaks
    // and tabs as their escapes.
    QString value;
    // Second pass, string-level escaping: the argument a"b becomes "a\"b" after quoting and
    // "a\\"b" in the value.
    for (QChar c : text) {
        if (c == QLatin1Char('\\'))
            value += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            value += QLatin1String("\\n");
        else if (c == QLatin1Char('\t'))
            value += QLatin1String("\\t");
        else if (c == QLatin1Char('\r'))
            value += QLatin1String("\\r");
        else
            value += c;
    }
    return value;
}

QString DesktopEntryText(const QString &AExecutable)
{
    QStringList lines{
        QStringLiteral("[Desktop Entry]"),
        QStringLiteral("Type=Application"),
        QStringLiteral("Version=1.4"),
        QStringLiteral("Name=Tolvane"),
        QStringLiteral("GenericName=Client de messagerie"),
        QStringLiteral("Comment=Client de messagerie Tolvane"),
        QStringLiteral("Exec=") + DesktopExecQuote(AExecutable) + QStringLiteral(" %u"),
        QStringLiteral("Terminal=false"),
        QStringLiteral("Categories=Network;Email;"),
        QStringLiteral("MimeType=") + RegisteredMimeTypes().join(QLatin1Char(';')) + QLatin1Char(';'),
        QStringLiteral("StartupNotify=true"),
        // The menu's entry is the installation's: this one only opens files
        // and links.
        QStringLiteral("NoDisplay=true"),
    };
    return JoinLines(lines);
}

QString AddMimeAssociations(const QString &AListText, const QString &ADesktopId, const QStringList &AMimeTypes)
{
    // Every type starts as missing; each entry found in the group removes its type, and the rest
    // are added at the end.
    QStringList lines = SplitLines(AListText);
    QStringList missing = AMimeTypes;
    // groupStart is the first line after the first [Added Associations] header, and groupEnd is
    // the next header after it.
    qsizetype groupStart = -1, groupEnd = -1; // lines of the entries of the group
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (IsGroupHeader(lines[i])) {
            if (groupStart >= 0 && groupEnd < 0)
                groupEnd = i;
            // Only the first [Added Associations] group is edited; later ones are left as they
            // are.
            if (lines[i].trimmed() == kAddedGroup && groupStart < 0)
                groupStart = i + 1;
            continue;
        }
        if (groupStart < 0 || groupEnd >= 0)
            continue;
        QString key;
        QStringList items;
        // Only keys still missing are handled, so a second entry for the same type in the group is
        // left unchanged.
        if (!SplitEntry(lines[i], key, items) || !missing.contains(key))
            continue;
        missing.removeAll(key);
        // The id goes after the handlers already listed, and an entry that already holds it is not
        // rewritten.
        if (!items.contains(ADesktopId)) {
            items << ADesktopId;
            lines[i] = JoinEntry(key, items);
        }
    }
    // With no group present, a header is appended, after a blank line when the text does not
    // already end with one.
    if (groupStart < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << QString(kAddedGroup);
        groupEnd = lines.size();
    } else if (groupEnd < 0) {
        groupEnd = lines.size();
    }
    // New entries go after the group's last entry (before trailing blank lines).
    qsizetype at = groupEnd;
    // Backs up over trailing blank lines, so new entries follow the group's last entry; it stops
    // at the header of an empty group.
    while (at > 0 && lines[at - 1].trimmed().isEmpty() && !IsGroupHeader(lines[at - 1]))
        --at;
    for (const QString &type : missing)
        lines.insert(at++, JoinEntry(type, {ADesktopId}));
    return JoinLines(lines);
}

QString RemoveMimeAssociations(const QString &AListText, const QString &ADesktopId)
{
    QStringList lines = SplitLines(AListText);
    QStringList out;
    bool inAdded = false;
    for (const QString &line : lines) {
        if (IsGroupHeader(line)) {
            // Every [Added Associations] group is cleaned here, not only the first.
            inAdded = line.trimmed() == kAddedGroup;
            out << line;
            continue;
        }
        QString key;
        QStringList items;
        if (!inAdded || !SplitEntry(line, key, items) || !items.contains(ADesktopId)) {
            out << line;
            continue;
        }
        items.removeAll(ADesktopId);
        // An entry whose only item was the id is dropped entirely.
        if (!items.isEmpty())
            out << JoinEntry(key, items);
    }
    // A group header left without entries (only blank lines up to the next
    // group or the end) goes as well.
    QStringList cleaned;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out[i].trimmed() == kAddedGroup) {
            qsizetype j = i + 1;
            while (j < out.size() && out[j].trimmed().isEmpty())
                ++j;
            if (j == out.size() || IsGroupHeader(out[j])) {
                // Skips the empty header and its blank lines; the loop then resumes at the next
                // group's header.
                i = j - 1;
                continue;
            }
        }
        cleaned << out[i];
    }
    while (!cleaned.isEmpty() && cleaned.last().trimmed().isEmpty())
        cleaned.removeLast();
    return JoinLines(cleaned);
}

bool RegisterFileAssociations(QString &AError, const QString &AExecutable)
{
    AError.clear();
    try {
        // An empty argument means the running program's own path.
        const QString exe =
            ProgramPathToStart(AExecutable.isEmpty() ? QCoreApplication::applicationFilePath() : AExecutable);
        WriteText(DesktopEntryPath(), DesktopEntryText(exe));
        // An earlier version's associations give way to this entry's: listed
        // first, they would be the ones the desktop uses.
        const QString list = MimeAppsListPath();
        // The installed entry's id is removed before this handler's id is added, so that only this
        // handler's id is listed for these types.
        const QString taken = RemoveMimeAssociations(ReadText(list), InstalledDesktopEntryId());
        WriteText(list, AddMimeAssociations(taken, DesktopEntryId(), RegisteredMimeTypes()));
        RefreshDesktopDatabase();
        return true;
    } catch (const Exception &e) {
        // The exception's message is handed back through AError.
        AError = e.Message();
        return false;
    }
}

void RemoveShellRegistration()
{
    // Best effort: any failure ends the removal silently.
    try {
        const QString entry = DesktopEntryPath();
        // Remembered so that the desktop database is refreshed only when an entry file was
        // removed.
        const bool hadEntry = QFileInfo(entry).isFile();
        if (hadEntry)
            QFile::remove(entry);
        const QString list = MimeAppsListPath();
        if (QFileInfo(list).isFile()) {
            const QString before = ReadText(list);
            const QString after =
                RemoveMimeAssociations(RemoveMimeAssociations(before, DesktopEntryId()), InstalledDesktopEntryId());
            // The list is rewritten only when a removal changed it.
            if (after != before)
                WriteText(list, after);
        }
        if (hadEntry)
            RefreshDesktopDatabase();
    } catch (...) {
    }
}

/*
 * Reads a send-to request. ReadMapiRequestFile checks the path, reads at most the size limit plus
 * one byte, deletes the file and hands the bytes to ReadMapiRequestBytes. That function parses the
 * JSON and lets ReadRequestObject fill the request. Each string member goes through JsonMember, so
 * a missing or non-string member reads as empty; recipients and files are filtered and capped as
 * they are read.
 */
#include "uMapiRequest.h"

#include "uFilePaths.h"
#include "uJsonUtils.h"
#include "uTextDecode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

constexpr qint64 MaxRequestBytes = 1048576;
constexpr int MaxSubjectLength = 998;
constexpr int MaxBodyLength = 262144;
constexpr int MaxRecipients = 200;
constexpr int MaxFiles = 100;

bool IsAcceptedAddress(const QString &address)
{
    if (address.indexOf(u'@') < 1)
        return false;
    for (QChar c : address)
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F || c == u'<' || c == u'>')
            return false;
    return true;
}

void AppendAddress(QString &list, const QString &address)
{
    if (!list.isEmpty())
        list += QStringLiteral("; ");
    list += address;
}

// Only a full path to a regular file may be attached: no relative path that
// would depend on our current folder, no device or pipe that would block, no
// compiled-in resource of the program (":...").
bool IsAttachableFile(const QString &path)
{
    return IsSystemAbsolutePath(path) && QFileInfo(path).isFile();
}

QString JsonMember(const TJson &object, const char *name)
{
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return QString();
    return JsonText(it->get<std::string>());
}

void ReadRequestObject(const TJson &root, TMapiRequest &request)
{
    request.Subject = CleanOneLine(JsonMember(root, "subject")).left(MaxSubjectLength);
    request.Body = JsonMember(root, "body").left(MaxBodyLength);

    const auto recipients = root.find("recipients");
    if (recipients != root.end() && recipients->is_array()) {
        int accepted = 0;
        for (const TJson &item : *recipients) {
            if (!item.is_object())
                continue;
            const QString address = CleanOneLine(JsonMember(item, "address"));
            if (!IsAcceptedAddress(address))
                continue;
            // Only accepted addresses are counted, so the 201st valid recipient ends the loop,
            // however many invalid items came before it.
            if (++accepted > MaxRecipients)
                break;
            const QString kind = JsonMember(item, "class");
            // Any class other than cc or bcc, a missing one included, puts the address in To.
            if (kind.compare(QLatin1String("cc"), Qt::CaseInsensitive) == 0)
                AppendAddress(request.CcText, address);
            else if (kind.compare(QLatin1String("bcc"), Qt::CaseInsensitive) == 0)
                AppendAddress(request.BccText, address);
            else
                AppendAddress(request.ToText, address);
        }
    }

    const auto files = root.find("files");
    if (files != root.end() && files->is_array()) {
        for (const TJson &item : *files) {
            if (!item.is_object())
                continue;
            const QString path = JsonMember(item, "path").trimmed();
            if (path.isEmpty() || !IsAttachableFile(path))
                continue;
            // Checked after validation, so refused paths never use up a place; the loop ends at
            // the first valid file after the hundredth.
            if (request.Files.size() >= MaxFiles)
                break;
            const QString fileName = QFileInfo(path).fileName();
            // A "name" member that is empty, not a string or cleans to nothing falls back to the
            // file's own name, e.g. "/tmp/r.pdf" gives "r.pdf".
            QString name = CleanOneLine(item.contains("name") ? JsonMember(item, "name") : fileName);
            if (name.isEmpty())
                name = fileName;
            request.Files.append({path, name});
        }
    }
}

} // namespace

bool ReadMapiRequestFile(const QString &path, TMapiRequest &request)
{
    request = TMapiRequest();
    try {
        if (!IsMapiRequestFile(path))
            return false;
        QByteArray bytes;
        {
            // One bounded read: a file that grows meanwhile is still read
            // only up to the limit and a byte more, which the reader refuses.
            QFile file(path);
            // A file over the limit, or one that cannot be opened, leaves the bytes empty; it is
            // still deleted below and then refused as empty.
            if (file.size() <= MaxRequestBytes && file.open(QIODevice::ReadOnly))
                bytes = file.read(MaxRequestBytes + 1);
        }
        // Deleted before parsing, whatever the content, so a malformed request is removed as well.
        QFile::remove(path);
        return ReadMapiRequestBytes(bytes, request);
    } catch (...) {
        // Leaves no half-filled request behind when anything raises.
        request = TMapiRequest();
        return false;
    }
}

bool ReadMapiRequestBytes(const QByteArray &bytes, TMapiRequest &request)
{
    request = TMapiRequest();
    try {
        if (bytes.isEmpty() || bytes.size() > MaxRequestBytes)
            return false;
        const TJson root = ParseJson(bytes);
        // A discarded value marks a parse failure; a top-level array or scalar is refused as well.
        if (root.is_discarded() || !root.is_object())
            return false;
        ReadRequestObject(root, request);
        return true;
    } catch (...) {
        request = TMapiRequest();
        return false;
    }
}

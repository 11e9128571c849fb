/*
 * Decides which program argument may be opened and carries it between instances of the program.
 * GetCommandLineOpenArgument and ReceiveOpenArgument end in the same checks: a "mailto:" URL
 * passes on its prefix and length, and anything else must pass AcceptOpenFile. AcceptOpenFile
 * classifies by extension, requires an existing file and, for send-to requests, IsMapiRequestFile.
 * The receiver feeds its growing buffer to ReadHandOverFrame until it is complete or refused, then
 * hands the data to ReceiveOpenArgument.
 */
#include "uOpenArgument.h"

#include "uFilePaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QtEndian>

bool IsMailtoUrl(const QString &AText)
{
    return AText.size() >= 7 && AText.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive);
}

TOpenArgumentKind ClassifyOpenArgument(const QString &AFileNameOrUrl)
{
    if (IsMailtoUrl(AFileNameOrUrl))
        return OpenKindMailto;
    // The extension: from the last dot of the last path segment.
    const qsizetype slash = AFileNameOrUrl.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = AFileNameOrUrl.lastIndexOf(QLatin1Char('.'));
    // A dot before the last slash belongs to a folder name. In "/tmp/a.b/file" the dot is at 6 and
    // the slash at 8, so the name has no extension.
    if (dot < 0 || dot < slash)
        return OpenKindNone;
    const QString ext = AFileNameOrUrl.mid(dot).toLower();
    if (ext == QLatin1String(".eml"))
        return OpenKindEml;
    if (ext == QLatin1String(".msg"))
        return OpenKindMsg;
    if (ext == QLatin1String(".vcf") || ext == QLatin1String(".vcard"))
        return OpenKindVCard;
    if (ext == QLatin1String(".ics"))
        return OpenKindICalendar;
    if (ext == QLatin1String(".tolvmapi"))
        return OpenKindMapiRequest;
    return OpenKindNone;
}

QString MapiRequestDir()
{
    // No fallback to a shared temporary folder: files other users could
    // leave there must never count as requests.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return QString();
    return QDir(base).filePath(QStringLiteral("Tolv/mapi"));
}

bool IsMapiRequestFile(const QString &APath)
{
    if (!APath.endsWith(QLatin1String(".tolvmapi"), Qt::CaseInsensitive))
        return false;
    const QFileInfo file(SystemAbsolutePath(APath));
    if (!file.isFile())
        return false;
    // Both sides are compared resolved, so a link is judged by where its file really is, and the
    // extension is checked again on the resolved name. canonicalFilePath gives "" for a folder
    // that does not exist, which refuses every file.
    const QString real = file.canonicalFilePath();
    const QString dir = MapiRequestDir();
    const QString folder = dir.isEmpty() ? QString() : QFileInfo(dir).canonicalFilePath();
    if (real.isEmpty() || folder.isEmpty())
        return false;
    return QFileInfo(real).path() == folder && real.endsWith(QLatin1String(".tolvmapi"), Qt::CaseInsensitive);
}

QString AcceptOpenFile(const QString &ANameOrPath)
{
    if (ANameOrPath.isEmpty())
        return QString();
    const QString full = SystemAbsolutePath(ANameOrPath);
    // The limit applies to the absolute form, so a short relative name under a deep current folder
    // can still be refused.
    if (full.size() > kMaxOpenPathLength)
        return QString();
    const TOpenArgumentKind kind = ClassifyOpenArgument(full);
    // Mailto URLs are accepted by the callers before they get here, so a "mailto:" text reaching
    // this point is refused as a file.
    if (kind == OpenKindNone || kind == OpenKindMailto)
        return QString();
    if (!QFileInfo(full).isFile())
        return QString();
    if (kind == OpenKindMapiRequest && !IsMapiRequestFile(full))
        return QString();
    return full;
}

QString GetCommandLineOpenArgument(const QStringList &AArguments)
{
    if (AArguments.size() < 2)
        return QString();
    QString text = AArguments.at(1).trimmed();
    if (text.isEmpty() || text.startsWith(QLatin1Char('-')))
        return QString();
    // Checked before the "file:" case and before AcceptOpenFile, whose length limit is smaller.
    if (IsMailtoUrl(text))
        return text.size() <= kMaxMailtoLength ? text : QString();
    if (text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(text);
        if (!url.isValid() || !url.isLocalFile())
            return QString();
        text = url.toLocalFile();
    }
    return AcceptOpenFile(text);
}

QByteArray HandOverData(const QString &AArgument)
{
    QByteArray data;
    // Two bytes per character plus two for the NUL: "ab" gives 61 00 62 00 00 00.
    data.reserve((AArgument.size() + 1) * 2);
    for (QChar c : AArgument) {
        data.append(char(c.unicode() & 0xFF));
        data.append(char(c.unicode() >> 8));
    }
    data.append('\0');
    data.append('\0');
    return data;
}

QByteArray EncodeHandOverFrame(quint32 ATag, const QString &AArgument)
{
    // An activate frame carries no data, so its length field is 0 whatever AArgument holds.
    const QByteArray data = ATag == kHandOverActivateTag ? QByteArray() : HandOverData(AArgument);
    QByteArray frame(kHandOverHeaderSize, '\0');
    qToBigEndian<quint32>(ATag, frame.data());
    qToBigEndian<quint32>(quint32(data.size()), frame.data() + 4);
    return frame + data;
}

void DecodeHandOverHeader(const QByteArray &AHeader, quint32 &ATag, quint32 &ALength)
{
    ATag = qFromBigEndian<quint32>(AHeader.constData());
    ALength = qFromBigEndian<quint32>(AHeader.constData() + 4);
}

THandOverFrameState ReadHandOverFrame(const QByteArray &ABuffer, quint32 &ATag, QByteArray &AData)
{
    if (ABuffer.size() < kHandOverHeaderSize)
        return THandOverFrameState::Incomplete;
    quint32 tag = 0, length = 0;
    DecodeHandOverHeader(ABuffer, tag, length);
    // The length is refused from the header alone, before its data arrive. A length of 16388 is
    // refused with only 8 bytes buffered, since the limit is 16386.
    if (length > kHandOverMaxData)
        return THandOverFrameState::Refused;
    if (ABuffer.size() - kHandOverHeaderSize < qsizetype(length))
        return THandOverFrameState::Incomplete;
    ATag = tag;
    AData = ABuffer.mid(kHandOverHeaderSize, length);
    return THandOverFrameState::Complete;
}

bool ReceiveOpenArgument(quint32 ATag, const QByteArray &AData, QString &AArgument)
{
    AArgument.clear();
    if (ATag != kHandOverOpenTag || AData.size() % 2 != 0)
        return false;
    const qsizetype n = AData.size() / 2;
    // At least one character plus the NUL, and at most 8193 units: the longest mailto plus its
    // NUL.
    if (n < 2 || n > kMaxMailtoLength + 1)
        return false;
    auto unit = [&AData](qsizetype i) {
        return char16_t(quint8(AData.at(2 * i)) | (quint8(AData.at(2 * i + 1)) << 8));
    };
    if (unit(n - 1) != 0)
        return false;
    QString text;
    text.reserve(n - 1);
    // Stops at the first NUL, so anything between an earlier NUL and the final one is ignored.
    for (qsizetype i = 0; i < n - 1 && unit(i) != 0; ++i)
        text.append(QChar(unit(i)));
    if (IsMailtoUrl(text)) {
        AArgument = text;
        return true;
    }
    const QString accepted = AcceptOpenFile(text);
    if (accepted.isEmpty())
        return false;
    AArgument = accepted;
    return true;
}

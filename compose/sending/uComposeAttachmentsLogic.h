#pragma once
// The compose window's attachment rules that need no widgets: the content
// type by file name, the size shown on a tile, when adding a file to a
// Microsoft 365 draft asks about the size threshold, which Graph request
// carries it, the web space's addresses and the names of inline images.

#include <QByteArray>
#include <QList>
#include <QString>

#include "uJsonUtils.h"

// One attachment of a compose window, in the order of addition.
struct TComposeAttachment
{
    QString DisplayName;
    qint64 SizeBytes = 0;
    QString AttachmentId;  // Microsoft 365 draft only
    bool IsWebLink = false;
    QString WebLinkFile;   // the name the web space gave back
    QString WebLinkKey;    // the content key, Base64url without padding
    QByteArray RawBytes;   // IMAP and JMAP windows only
    // IMAP and JMAP windows: the copy of the bytes kept beside the local
    // draft file (empty until written), so that a draft recovered after a
    // crash has its attachments back.
    QString LocalCopyPath;
};

// After a file was copied to another draft under ANewId: the first
// attachment that is not a web link and has that name (ignoring case) takes
// the new id; false when none has.
bool RemapAttachmentId(QList<TComposeAttachment> &AAttachments, const QString &AName, const QString &ANewId);

// ---- The attachments of a Microsoft 365 draft ------------------------------------------

// What an attachment of a draft is: a file, an item of the mailbox (a
// message attached whole), or a link to a file kept online.
enum class TDraftAttachmentKind { File, Item, Reference };

// One attachment the user put on a draft, as the draft's attachment list
// gives it; the inline images of the body are not among them.
struct TDraftAttachment
{
    QString Id;
    QString Name;
    QString ContentType;   // empty when the list gives none
    qint64 Size = 0;
    QByteArray Content;    // when the list carries it ("contentBytes")
    bool HasContent = false;
    TDraftAttachmentKind Kind = TDraftAttachmentKind::File;
};

// The elements of a draft's attachment list ("value") that are not inline
// and have a name, in order. Anything that is not an array gives none.
QList<TDraftAttachment> DraftUserAttachments(const TJson *AValue);

// The tiles of the attachments a draft already holds (a forward, a resumed
// draft).
QList<TComposeAttachment> TilesOfDraftAttachments(const QList<TDraftAttachment> &AAttachments);

// One attachment carried from a draft to another.
struct TCarriedAttachment
{
    QString OldId, NewId;
    QString Name; // its name on the new draft
    qint64 Size = 0;
};

// The tiles once the draft's attachments were carried to a new draft: the
// tile of each carried attachment (found by its former id, else by its name
// among the tiles not matched yet, ignoring case) takes the new id and name;
// an attachment no tile showed gets a tile of its own. Web links stay.
void CarryAttachmentTiles(QList<TComposeAttachment> &ATiles, const QList<TCarriedAttachment> &ACarried);

// By the extension, ignoring case: jpg/jpeg, png, gif, bmp, pdf, eml (a
// message, message/rfc822); anything else "application/octet-stream".
QString ContentTypeForFileName(const QString &AFileName);

// "N o" under 1 Kio, "N Ko" (rounded) under 1 Mio, "N,N Mo" from 1 Mio on,
// with the user's decimal separator.
QString FormatAttachmentSize(qint64 ASize);

// What adding a file to a Microsoft 365 draft asks first.
enum class TAttachThresholdAsk { None, WebSpaceOrAttach, AttachAnyway };
// The threshold (MB, 0 = none) is passed when the files already on the
// draft (web links do not count) plus the new one exceed it; IMAP and JMAP
// windows never ask. With a web space configured the user may choose it.
TAttachThresholdAsk AttachThresholdAsk(bool AGraphWindow, const QList<TComposeAttachment> &AExisting,
                                       qint64 ANewSize, int AThresholdMB, const QString &AUploadUrl);
QString AttachThresholdQuestion(TAttachThresholdAsk AAsk, int AThresholdMB);

// Up to 3 MiB included one request adds the file to the draft; above, an
// upload session carries it in chunks.
constexpr qint64 kSimpleAttachmentLimit = 3145728;
bool NeedsUploadSession(qint64 ASize);

// AUrl up to and including its last "/" followed by AName; AUrl itself
// when it holds no "/".
QString UploadSiblingUrl(const QString &AUrl, const QString &AName);
// Base64 with "-" and "_" for "+" and "/", padding removed.
QString EncodeKeyBase64Url(const QByteArray &AKey);
// The web space's "download.php" page with the file and its key.
QString WebSpaceDownloadLink(const QString &AUploadUrl, const QString &AFile, const QString &AKey);
// The paragraph the editor inserts for an uploaded file.
QString WebSpaceLinkHtml(const QString &ALink, const QString &AFileName, qint64 ASize);

// "image001.png" ...: the name of the draft's inline image number AIndex
// (from 1), its extension from the type (png for any unknown one).
QString InlineImageFileName(int AIndex, const QString &AMimeType);

// The bare address of a recipient text: what stands between the last "<"
// and the last ">" when a "<" comes before that ">", trimmed; else the
// trimmed text.
QString ExtractBareAddress(const QString &AText);

// Message operations of the IMAP session that are not built yet: each one
// refuses with EImapError until its real implementation replaces it here.

#include "uImapClient.h"

namespace {

// Throws EImapError naming the operation. [[noreturn]] lets each method below end with no return
// statement, even where it returns a value.
[[noreturn]] void NotBuilt(const char *AOperation)
{
    throw EImapError(QStringLiteral("Opération IMAP pas encore disponible : %1")
                         .arg(QLatin1String(AOperation)));
}

} // namespace

// Like every method in this file, this one ignores its arguments and throws through NotBuilt. No
// command is sent and no session state changes.
QList<TImapMessageHeader> TImapClient::FetchMessageList(qint32, qint32, bool)
{
    NotBuilt("FetchMessageList");
}

QList<TImapMessageHeader> TImapClient::FetchMessagesByUidSet(const QString &, bool)
{
    NotBuilt("FetchMessagesByUidSet");
}

QStringList TImapClient::SearchTextUids(const QString &)
{
    NotBuilt("SearchTextUids");
}

QStringList TImapClient::SearchSubjectFromUids(const QString &)
{
    NotBuilt("SearchSubjectFromUids");
}

QStringList TImapClient::SearchUidsByCriteria(const QString &)
{
    NotBuilt("SearchUidsByCriteria");
}

QByteArray TImapClient::FetchMessageMimeBytes(const QString &, const QString &, qint32)
{
    NotBuilt("FetchMessageMimeBytes");
}

void TImapClient::SetSeen(const QString &, bool)
{
    NotBuilt("SetSeen");
}

void TImapClient::SetFlagged(const QString &, bool)
{
    NotBuilt("SetFlagged");
}

void TImapClient::SetCategoryKeyword(const QString &, const QString &, bool)
{
    NotBuilt("SetCategoryKeyword");
}

void TImapClient::CopyMessage(const QString &, const QString &)
{
    NotBuilt("CopyMessage");
}

void TImapClient::MoveMessage(const QString &, const QString &)
{
    NotBuilt("MoveMessage");
}

QString TImapClient::CopyMessageGetUid(const QString &, const QString &)
{
    NotBuilt("CopyMessageGetUid");
}

QString TImapClient::MoveMessageGetUid(const QString &, const QString &)
{
    NotBuilt("MoveMessageGetUid");
}

void TImapClient::DeleteMessage(const QString &, bool)
{
    NotBuilt("DeleteMessage");
}

QStringList TImapClient::MoveMessagesGetUids(const QStringList &, const QString &)
{
    NotBuilt("MoveMessagesGetUids");
}

void TImapClient::DeleteMessages(const QStringList &, bool)
{
    NotBuilt("DeleteMessages");
}

QString TImapClient::AppendMessage(const QString &, const QByteArray &, bool, const QString &)
{
    NotBuilt("AppendMessage");
}

// A call here throws as well, so no preview cache entries are copied.
void TImapClient::CopyPreviewCacheFrom(const TImapClient *)
{
    NotBuilt("CopyPreviewCacheFrom");
}

QList<QPair<QString, bool>> TImapClient::FetchAttachmentFlags(const QString &)
{
    NotBuilt("FetchAttachmentFlags");
}

// FindMessageCopies calls this method, so through this definition it throws before comparing any
// size.
QList<TImapMessageHeader> TImapClient::FetchMessageHeadersLight(const QString &)
{
    NotBuilt("FetchMessageHeadersLight");
}

// The copy and bulk-move paths reach this method, so through this definition they throw before any
// STORE or EXPUNGE is sent.
QString TImapClient::CopyUidSetGetTagged(const QString &, const QString &)
{
    NotBuilt("CopyUidSetGetTagged");
}

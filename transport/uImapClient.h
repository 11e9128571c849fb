#pragma once
// One blocking IMAP4rev1 session over one socket, and the mail-session
// interface (the 31 virtual operations) through which the rest of the program
// drives every IMAP-like account. A session has no lock: one thread at a time.

#include "uException.h"
#include "uImapFetch.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

class TSchannelSocket;

// A command refused by the server, an unexpected greeting, an APPEND refused
// before the data, a FETCH that delivered no content.
TOLV_DECLARE_EXCEPTION(EImapError, Exception);

struct TImapFolder
{
    QString Name;       // mailbox name as listed (modified UTF-7, unquoted)
    QString Delimiter;  // hierarchy delimiter, '' when the server says NIL
    bool NoSelect = false;
    bool HasChildren = false;
};

struct TImapMessageHeader
{
    QString Uid;
    bool Seen = false;
    bool Flagged = false;
    bool Deleted = false;
    qint64 SizeBytes = 0;
    QString InternalDate;   // as the server sends it, quotes removed
    QString Subject;        // unfolded, encoded words decoded
    QString FromAddress;
    QString ToAddress;
    QString DateHeader;     // unfolded, not decoded
    bool HasAttachment = false;
    QString BodyPreview;    // at most 220 characters
    QString Categories;     // category names joined by "; "
};

struct TImapFolderStatus
{
    qint32 ExistsCount = 0;
    qint32 RecentCount = 0;
    QString UidValidity;
    qint64 UidNext = 0;
};

class TImapClient
{
public:
    TImapClient(const QString &AHost, quint16 APort, bool AUseTls, bool AUseStartTls,
                const QString &ALogin, const QString &APassword);
    virtual ~TImapClient();

    TImapClient(const TImapClient &) = delete;
    TImapClient &operator=(const TImapClient &) = delete;

    // ---- The mail-session interface, in slot order ----
    /* 0 */ virtual void UseXOAuth2(const QString &AEmail, const QString &AAccessToken);
    /* 1 */ virtual void Connect();
    /* 2 */ virtual void Logout();
    /* 3 */ virtual QList<TImapFolder> ListFolders();
    /* 4 */ virtual TImapFolderStatus SelectFolder(const QString &AFolderName);
    /* 5 */ virtual qint32 GetUnseenCount(const QString &AFolderName);
    /* 6 */ virtual qint64 GetUidNext(const QString &AFolderName);
    /* 7 */ virtual qint32 GetUnseenCountFromUid(const QString &AFolderName, qint64 AFromUid);
    /* 8 */ virtual QList<TImapMessageHeader> FetchMessageList(qint32 AFromSeq, qint32 AToSeq,
                                                               bool AFetchPreview);
    /* 9 */ virtual QList<TImapMessageHeader> FetchMessagesByUidSet(const QString &AUidSet,
                                                                    bool AFetchPreview);
    /* 10 */ virtual QStringList SearchTextUids(const QString &AQuery);
    /* 11 */ virtual QStringList SearchSubjectFromUids(const QString &AQuery);
    /* 12 */ virtual QStringList SearchUidsByCriteria(const QString &ACriteria);
    /* 13 */ virtual QByteArray FetchMessageMimeBytes(const QString &AUid, const QString &ASection,
                                                      qint32 AMaxBytes);
    /* 14 */ virtual void SetSeen(const QString &AUid, bool AValue);
    /* 15 */ virtual void SetFlagged(const QString &AUid, bool AValue);
    /* 16 */ virtual void SetCategoryKeyword(const QString &AUid, const QString &ACategoryName,
                                             bool AValue);
    /* 17 */ virtual void CopyMessage(const QString &AUid, const QString &ADestFolder);
    /* 18 */ virtual void MoveMessage(const QString &AUid, const QString &ADestFolder);
    /* 19 */ virtual QString CopyMessageGetUid(const QString &AUid, const QString &ADestFolder);
    /* 20 */ virtual QString MoveMessageGetUid(const QString &AUid, const QString &ADestFolder);
    /* 21 */ virtual void DeleteMessage(const QString &AUid, bool AExpunge);
    /* 22 */ virtual QStringList MoveMessagesGetUids(const QStringList &AUids,
                                                    const QString &ADestFolder);
    /* 23 */ virtual void DeleteMessages(const QStringList &AUids, bool AExpunge);
    /* 24 */ virtual QString FindSentFolderName();
    /* 25 */ virtual QString FindTrashFolderName();
    /* 26 */ virtual QString FindJunkFolderName();
    /* 27 */ virtual QString AppendMessage(const QString &AFolderName, const QByteArray &AMimeBytes,
                                           bool ASeenFlag, const QString &AInternalDate);
    /* 28 */ virtual void CreateFolder(const QString &AFolderName);
    /* 29 */ virtual void RenameFolder(const QString &AOldName, const QString &ANewName);
    /* 30 */ virtual void DeleteFolder(const QString &AFolderName);

    // ---- Other public operations ----
    void Noop();
    // The status that the pages of AFolderName are counted from. When this
    // connection has that folder selected already, a NOOP brings the
    // server's news instead of a new selection: the message count follows
    // the messages added and expunged since (UidValidity, UidNext and
    // RecentCount stay those of the selection). Otherwise the folder is
    // selected (SelectFolder). Only INBOX is the same folder in any case.
    TImapFolderStatus EnsureFolderSelected(const QString &AFolderName);
    // Swaps the connection (socket, logged-in flag, selected folder and
    // UIDVALIDITY, tag counter) with AOther and copies its OAuth settings.
    void AdoptSessionFrom(TImapClient &AOther);
    void CopyPreviewCacheFrom(const TImapClient *AOther);
    virtual QList<QPair<QString, bool>> FetchAttachmentFlags(const QString &AUidSet);
    virtual QList<TImapMessageHeader> FetchMessageHeadersLight(const QString &AUidSet);
    // The UIDs of the selected folder's messages whose "Message-ID" header is
    // AMessageId and whose size is ASize octets: copies of a message that are
    // already there. Empty when AMessageId is empty or not printable ASCII.
    virtual QStringList FindMessageCopies(const QString &AMessageId, qint64 ASize);
    // Whether the selected folder still holds the message AUid, as the server
    // sees it now (news that the connection has not heard yet are asked for
    // first): false once it is expunged, or for a UID that is not a number.
    virtual bool MessageExists(const QString &AUid);
    QString CopyUidSetGetTagged(const QString &AUidSet, const QString &ADestFolder);

    // ---- Text codecs ----
    static QString ImapUtf7Decode(const QString &AValue);
    static QString ImapUtf7Encode(const QString &AValue);
    static QString EncodeCategoryKeyword(const QString &AName);
    static QString DecodeCategoryKeyword(const QString &AKeyword);
    // The folder of AFolders that carries a Trash name, '' when none.
    static QString TrashFolderNameIn(const QList<TImapFolder> &AFolders);

    // ---- State ----
    bool LoggedIn() const { return FLoggedIn; }
    const QString &SelectedFolder() const { return FSelectedFolder; }
    const QString &SelectedUidValidity() const { return FSelectedUidValidity; }
    // Whether AFolderName is the selected folder: names are case-sensitive
    // ("Projets" and "projets" are two folders), only INBOX is the same in
    // any case.
    bool IsSelected(const QString &AFolderName) const;
    // Selects AFolderName unless it is selected with a known UIDVALIDITY.
    void SelectIfNeeded(const QString &AFolderName);
    qint32 ModCount() const { return FModCount; }
    // The socket's trace (protocol lines with secrets redacted).
    QStringList DebugLog() const;

protected:
    // For sessions that present another kind of account through this
    // interface: sets the logged-in flag and the selected folder only.
    void SetSessionState(bool ALoggedIn, const QString &ASelectedFolder);

    // ---- Command machinery (shared by every operation of the session) ----
    QString NextTag();
    void SendCommand(const QString &ATag, const QString &ACommand);
    // One logical response line; each literal is folded in as a quoted string.
    QString ReadResponseLine();
    bool IsTaggedLine(const QString &ALine, const QString &ATag);
    // The bytes of a literal announced with ASize; a size no mail answer
    // has closes the connection and raises the socket's error.
    QByteArray ReceiveLiteral(qint64 ASize);
    // Reads up to the tagged completion of ATag, untagged lines skipped, and
    // returns it; raises EImapError unless it is OK.
    QString ReadCompletion(const QString &ATag);
    // The untagged lines of the answer; raises EImapError unless the
    // completion is OK.
    QStringList ReadTaggedResponse(const QString &ATag);
    // Sends ACommand with a fresh tag and reads its whole answer.
    QStringList RunCommand(const QString &ACommand);
    // A command that carries literals: ATexts[k] is followed by literal k
    // (synchronising: each waits for the server's "+"). ATexts has one entry
    // more than ALiterals.
    QStringList RunCommandWithLiterals(const QStringList &ATexts, const QList<QByteArray> &ALiterals);
    void PerfBegin(const QString &ATag, const QString &ACommand);
    void PerfEnd(const QString &AResult);
    QString PerfTarget() const;
    // Marks the session broken after a network failure and closes the open
    // timing entry; callers rethrow. Called only while a network error is
    // being handled: when the server had said BYE, the error is replaced by
    // one that gives the server's reason.
    void NetworkFailed();
    // Closes AFolderName (UNSELECT, else CLOSE) when it is the selected one.
    void CloseIfSelected(const QString &AFolderName);
    // Remembers the text of an untagged BYE that ALine may be.
    void NoteBye(const QString &ALine);
    // Follows the selected folder's message count through an untagged
    // "n EXISTS" or "n EXPUNGE" that ALine may be.
    void NoteMailboxNews(const QString &ALine);
    // No folder selected on this connection (as far as the client knows).
    void ForgetSelectedFolder();
    void OpenSession();
    QStringList UidSearch(const QString &ACriteria);

    // ---- Header lists and previews ----
    struct TPendingPreviews
    {
        QList<qint32> Indexes;  // headers still without a preview
        QList<TBsLeaf> Leaves;  // the part to fetch for each
    };
    // Sends ACommand (a FETCH of header items) and builds one record per
    // response as the answer arrives; raises EImapError unless it is OK.
    QList<TImapMessageHeader> FetchHeaderList(const QString &ACommand, bool AFetchPreview);
    // Records from lines that carry their literals folded in.
    QList<TImapMessageHeader> ParseFetchResponses(const QStringList &ALines, bool AFetchPreview);
    void AddHeader(const TFetchResponse &AResponse, bool AFetchPreview, QList<TImapMessageHeader> &AResult,
                   TPendingPreviews &APending);
    // Fetches the pending previews and caches them.
    void CompletePreviews(QList<TImapMessageHeader> &AHeaders, const TPendingPreviews &APending);
    // Fetches the head of the chosen text part of AHeaders[AIndexes[k]] and
    // sets its preview.
    void FillPreviews(QList<TImapMessageHeader> &AHeaders, const QList<qint32> &AIndexes,
                      const QList<TBsLeaf> &ALeaves);
    void FetchPartialBodies(const QString &AUidSet, const QString &ASection, qint32 AMaxBytes,
                            QHash<QString, QByteArray> &ABytesByUid);
    QString PreviewCacheKey(const QString &AUid) const;
    bool TryGetCachedPreview(const QString &AUid, QString &AText) const;
    void CachePreview(const QString &AUid, const QString &AText);

    // ---- Message operations ----
    // One response as the server sent it: its text lines and, between them,
    // the literals' bytes (ASegments has one entry more than ALiterals).
    void ReadRawResponse(QStringList &ASegments, QList<QByteArray> &ALiterals);
    // Reads responses until one FETCH response is parsed into AResponse
    // (true), or the command ATag completes (false, its line in ACompletion).
    // The response points into ASegments and ALiterals, which the caller keeps.
    bool ReadFetchResponse(const QString &ATag, QStringList &ASegments, QList<QByteArray> &ALiterals,
                           TFetchResponse &AResponse, QString &ACompletion);
    // Removes the messages of AUidSet marked deleted: only those when the
    // server offers UID EXPUNGE, else every deleted message of the folder.
    void ExpungeDeleted(const QString &AUidSet);
    // Takes the capability list from a greeting, a completion's response
    // code or a CAPABILITY line; other lines leave it alone.
    void NoteCapabilities(const QString &ALine);

    std::unique_ptr<TSchannelSocket> FSocket;
    QString FHost;
    quint16 FPort = 0;
    bool FUseTls = false;
    bool FUseStartTls = false;
    QString FLogin;
    QString FPassword;
    bool FUseXOAuth2 = false;
    QString FOAuthAccessToken;
    QString FOAuthEmail;
    qint32 FTagSeq = 0;
    bool FLoggedIn = false;
    QString FSelectedFolder;
    QString FSelectedUidValidity;
    // The selected folder's status, kept up to date by the untagged news;
    // known only after a selection of this class's own on this connection.
    TImapFolderStatus FSelectedStatus;
    bool FSelectedStatusKnown = false;
    QString FPerfTag;
    QString FPerfVerb;
    qint64 FPerfStart = 0;
    qint32 FModCount = 0;
    QHash<QString, QString> FPreviewCache;
    bool FUidPlus = false;  // the connection's server announced UIDPLUS
    bool FUnselect = false; // ... and UNSELECT
    QString FByeText;       // the server's last BYE on this connection
};

// ---- Helpers of the IMAP side, usable by other units ----

// A quoted IMAP string: CR and LF removed, backslash and double quote escaped.
QString QuoteImapString(const QString &AValue);
// Reverse of QuoteImapString for a value enclosed in double quotes; any other
// value is returned unchanged.
QString UnquoteImapString(const QString &AValue);
// Literal text folded into a response line: backslashes and quotes escaped,
// line breaks kept, enclosed in double quotes.
QString QuoteLiteralText(const QString &AValue);
// True for a non-empty text of printable ASCII characters without blanks
// (a message id that can be searched for as it is).
bool IsPrintableAsciiId(const QString &AText);
// True when ALine, the tagged completion of ATag, says OK.
bool IsOkCompletion(const QString &ALine, const QString &ATag);
// Position of the "{" of a literal announcement ending ALine, or -1; ASize
// receives the announced size (-1 when the digits do not form a number).
qsizetype LiteralAnnouncement(const QString &ALine, qint64 &ASize);

// The search command for ACriteria: text as it stands when it is ASCII;
// otherwise with CHARSET UTF-8 and every quoted string or atom that holds
// non-ASCII text sent as a literal (ATexts has one entry more than ALiterals).
void SearchCommandParts(const QString &ACriteria, QStringList &ATexts, QList<QByteArray> &ALiterals);

// Keywords that never become categories ("$..." keywords, "Junk", "NonJunk").
bool IsIgnoredKeyword(const QString &AKeyword);
// Decodes every RFC 2047 encoded word of a header value.
QString DecodeMimeWords(const QString &AValue);
QString DecodeEncodedWord(const QString &ACharset, const QString &AEncoding, const QString &AText);
// Windows code page of a MIME charset name (65001 for unknown names).
qint32 CharsetToCodePage(const QString &ACharset);
// Value of one header field in a block of header lines, unfolded; '' when absent.
QString GetHeaderValue(const QString &AHeaders, const QString &AName);
// Reads an RFC 2822 date-time or an INTERNALDATE into a UTC date-time. On
// failure returns false and AValue is an invalid QDateTime.
bool ParseRfc2822Date(const QString &AText, QDateTime &AValue);
// "dd-Mon-yyyy hh:nn:ss +0000" from the value's own fields (callers pass UTC).
QString FormatImapInternalDate(const QDateTime &AValue);
// The last level of a folder name, decoded from modified UTF-7.
QString LeafFolderName(const TImapFolder &AFolder);

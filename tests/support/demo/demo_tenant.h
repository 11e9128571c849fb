#pragma once
// The mail of the demonstration's Microsoft 365 tenant behind its Graph
// service (demo_graph.h): the two mailboxes' messages with their files, the
// inbox rules and automatic replies, the upload sessions under way. What the
// program writes is taken as Graph takes it; a sent message goes to the
// sender's sent items, to the inbox of a recipient inside the tenant, and,
// when it has a recipient outside, to TDemoTenant::DeliverOutside. With
// TDemoTenant::StateFile the whole mailbox is kept in that JSON file after
// every change and read from it at the next start.
//
// Split in three units: demo_graph.cpp (sample mail, requests, reading),
// demo_tenant_write.cpp (drafts, files, sending, moves) and
// demo_tenant_settings.cpp (rules, automatic replies, the state file).

#include "HttpsFixture.h"
#include "demo_graph.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>

struct TTenantAttachment
{
    QString Id;
    QString Name;
    QString ContentType;
    QString ContentId;  // inline images: the "cid:" name the body uses
    bool Inline = false;
    QByteArray Data;
};

// Deleted items that can still be restored: no folder of the tree.
inline const QString kRecoverable = QStringLiteral("recoverableitemsdeletions");

struct TTenantMessage
{
    QString Id;
    QString Mailbox;  // lower case
    QString Folder;   // well-known name: "inbox", "drafts", ... "recoverableitemsdeletions"
    QString FromName, FromAddress;
    QString Subject;
    QString Body;      // sample messages: paragraphs separated by "\n"; else the text of BodyHtml
    QString BodyHtml;  // a message written in the program or received: its own HTML
    QStringList To, Cc, Bcc;
    QDateTime Received;
    bool Read = false;
    bool Flagged = false;
    bool HighImportance = false;
    QStringList Categories;
    QList<TTenantAttachment> Attachments;
    QByteArray Mime;  // the message as sent or imported; empty: made when asked
    // A reply or forward drafted by the server: the message it answers and
    // the verb its sending leaves there (102 reply, 103 reply to all, 104
    // forward), as Exchange's last-verb property.
    QString Answers;
    int AnswerVerb = 0;
    int LastVerb = 0;
};

// A file sent in pieces (createUploadSession, then PUT of each piece).
struct TTenantUpload
{
    QString Mailbox;
    QString MessageId;
    QString Name;
    QString ContentType;
    qint64 Size = 0;
    QByteArray Data;
};

// A message for a recipient outside the tenant, handed over once the lock is
// released.
struct TTenantOutgoing
{
    QString From;
    QByteArray Mime;
};

class TDemoMailbox
{
public:
    using TJson = nlohmann::ordered_json;

    // AUploadRoot: the https address under which upload sessions are served
    // (Upload() answers there).
    TDemoMailbox(const TDemoTenant &ATenant, const QString &AUploadRoot);

    TFixtureResponse Token() const;
    // /graph/v1.0/users[/<mailbox>/<resource>...]
    TFixtureResponse Graph(const TFixtureRequest &ARequest);
    // PUT <upload root>/<session>: one piece of a file.
    TFixtureResponse Upload(const TFixtureRequest &ARequest);

private:
    // demo_graph.cpp
    void SeedSamples();
    TFixtureResponse Route(const TFixtureRequest &ARequest, const QString &AMailbox, const QStringList &ARest,
                           bool &AChanged, QList<TTenantOutgoing> &AOutgoing);
    TFixtureResponse Read(const TFixtureRequest &ARequest, const QString &AMailbox, const QStringList &ARest);
    TJson Users() const;
    QString FolderId(const QString &AMailbox, const QString &AFolder) const;
    TJson Folder(const QString &AMailbox, const char *AId, const char *AName) const;
    TJson Folders(const QString &AMailbox) const;
    bool IsFolder(const QString &AMailbox, const QString &AId, const QString &AFolder) const;
    // The well-known name of a folder named by id or name; empty when unknown.
    QString FolderName(const QString &AMailbox, const QString &AId, bool AWithRecoverable) const;
    TFixtureResponse FolderById(const QString &AMailbox, const QString &AId) const;
    TJson Row(const TTenantMessage &AMessage) const;
    TJson Messages(const QString &AMailbox, const QString &AFolder, const QString &AFilter) const;
    // $search over a folder, or over the mailbox when AFolder is empty.
    TFixtureResponse Search(const TFixtureRequest &ARequest, const QString &AMailbox, const QString &AFolder) const;
    TJson Full(const TTenantMessage &AMessage) const;
    TJson AttachmentJson(const TTenantAttachment &AAttachment, bool AWithContent) const;
    QString OwnerName(const QString &AMailbox) const;
    bool IsTenantMailbox(const QString &AAddress) const;
    QByteArray SampleMime(const TTenantMessage &AMessage) const;
    QByteArray MimeOf(const TTenantMessage &AMessage) const;
    TTenantMessage *Find(const QString &AMailbox, const QString &AId);

    // demo_tenant_write.cpp
    TFixtureResponse Write(const TFixtureRequest &ARequest, const QString &AMailbox, const QStringList &ARest,
                           QList<TTenantOutgoing> &AOutgoing);
    TFixtureResponse NewDraft(const QString &AMailbox, const TJson &ABody);
    TFixtureResponse ReplyDraft(const QString &AMailbox, const TTenantMessage &AOriginal, const QString &AAction);
    TFixtureResponse Import(const QString &AMailbox, const QString &AFolder, const QByteArray &ABase64);
    TFixtureResponse AddAttachment(TTenantMessage &AMessage, const TJson &ABody);
    TFixtureResponse NewUploadSession(TTenantMessage &AMessage, const TJson &ABody);
    void Send(TTenantMessage &AMessage, QList<TTenantOutgoing> &AOutgoing);
    void UpdateMessage(TTenantMessage &AMessage, const TJson &AChange);
    // An empty draft of the mailbox's owner, dated now, with a new id.
    TTenantMessage BlankDraft(const QString &AMailbox);
    QString NewMessageId();
    QString NewDraftId();
    QString NewAttachmentId();

    // demo_tenant_settings.cpp
    TFixtureResponse Rules(const TFixtureRequest &ARequest, const QString &AMailbox, const QStringList &ARest,
                           bool &AChanged);
    TFixtureResponse AutomaticReplies(const TFixtureRequest &ARequest, const QString &AMailbox, bool &AChanged);
    TJson AutomaticRepliesOf(const QString &AMailbox) const;
    void Save() const;
    bool Load();

    TDemoTenant FTenant;
    QString FUploadRoot;
    std::mutex FLock;
    QList<TTenantMessage> FMessages;
    QHash<QString, TJson> FRules;        // mailbox -> array of rules
    QHash<QString, TJson> FAutoReplies;  // mailbox -> automaticRepliesSetting
    QHash<QString, TTenantUpload> FUploads;
    int FMessageIds = 0;
    int FDraftIds = 0;
    int FAttachmentIds = 0;
    int FRuleIds = 0;
    int FUploadIds = 0;
};

namespace DemoTenantText {

std::string S(const QString &AText);
QString Q(const TDemoMailbox::TJson &AObject, const char *AName);
// The texts as a JSON array.
TDemoMailbox::TJson Strings(const QStringList &AList);
// The texts of an array member (none when it is not an array).
QStringList StringsOf(const TDemoMailbox::TJson &AObject, const char *AName);
TFixtureResponse Json(int AStatus, const TDemoMailbox::TJson &AValue);
TFixtureResponse Missing();
TFixtureResponse Refused();
TFixtureResponse BadRequest(const char *AMessage);
QString Iso(const QDateTime &AWhen);
// The page of a sample text: one paragraph per line.
QString Html(const QString &ABody);
// The text of an HTML body, on one line (previews).
QString PlainOf(const QString &AHtml);
QByteArray EncodedWord(const QString &AText);

} // namespace DemoTenantText

/*
 * Routes every GET, POST, PATCH and DELETE under the users path to one Handle. Handle splits off
 * the mailbox name, applies the FailOn prefixes, then answers mailbox settings, folder calls or
 * per-message calls. All mailboxes live in FBoxes, keyed by mailbox name and then message id, and
 * a mailbox is created on first mention. Ids come from the single FNext counter shared by Add,
 * imports, moves and copies, so they never repeat across boxes. The methods that touch FBoxes,
 * FFail or FImportWithoutId take FLock, while the public fields are plain members that Handle
 * reads under FLock but that are written without it.
 */
#pragma once
// Microsoft 365 mailboxes served by the test fixture under "/graph": folders
// with messages that keep their MIME bytes, read state, flag, categories and
// delivery time; the import of MIME, move, copy, delete and the message
// updates, the folder listing of the destination dialog, and failures on
// demand. Thread-safe (the fixture answers on its own thread).

#include "HttpsFixture.h"
#include "uJsonUtils.h"

#include <QMap>
#include <QMutex>
#include <QStringList>

struct TGraphStoredMessage
{
    QString Folder;
    QByteArray Mime;
    bool IsRead = false;
    QString Flag = QStringLiteral("notFlagged");
    QStringList Categories;
    QString Received; // the delivery time set through its extended property
};

class TFakeGraphMail
{
public:
    // The same handler is bound for all four methods, because Handle chooses the action from
    // ARequest.Method.
    explicit TFakeGraphMail(HttpsFixture &AWeb)
    {
        for (const char *method : {"GET", "POST", "PATCH", "DELETE"})
            AWeb.On(QString::fromLatin1(method), QStringLiteral("/graph/v1.0/users/*"),
                    [this](const TFixtureRequest &r) { return Handle(r); });
    }

    // The junk folder's real id and size, and the mailbox settings answer.
    QString JunkId = QStringLiteral("junk-id");
    int JunkTotal = 0;
    QByteArray MailboxSettings = R"({"automaticRepliesSetting":{"status":"disabled"}})";

    // Folders listed by the dialog for every mailbox (id -> name).
    QMap<QString, QString> FolderNames{{QStringLiteral("inbox-id"), QStringLiteral("Boîte de réception")},
                                       {QStringLiteral("dest-id"), QStringLiteral("Destination")}};

    QString Add(const QString &ABox, const QString &AFolder, const QByteArray &AMime, bool ARead = false)
    {
        QMutexLocker lock(&FLock);
        // FNext is shared with imports, moves and copies, so ids run g1, g2 and on across all
        // boxes; the first Add gives g1.
        const QString id = QStringLiteral("g%1").arg(++FNext);
        TGraphStoredMessage m;
        m.Folder = AFolder;
        m.Mime = AMime;
        m.IsRead = ARead;
        FBoxes[ABox].insert(id, m);
        return id;
    }
    QMap<QString, TGraphStoredMessage> Box(const QString &ABox) const
    {
        QMutexLocker lock(&FLock);
        return FBoxes.value(ABox);
    }
    // Messages of a box in a folder.
    QList<TGraphStoredMessage> In(const QString &ABox, const QString &AFolder) const
    {
        QList<TGraphStoredMessage> out;
        // Box returns a copy taken under the lock, so this loop runs on that copy without holding
        // FLock.
        for (const TGraphStoredMessage &m : Box(ABox))
            if (m.Folder == AFolder)
                out << m;
        return out;
    }
    void Clear()
    {
        QMutexLocker lock(&FLock);
        FBoxes.clear();
        // Injected failures are cleared together with the messages, while FImportWithoutId and
        // FNext are kept, so ids keep counting up.
        FFail.clear();
    }
    // Requests whose "<method> <path after the box>" starts with APrefix fail with 500.
    void FailOn(const QString &APrefix)
    {
        QMutexLocker lock(&FLock);
        FFail << APrefix;
    }
    // Imports answer without the new message's id.
    void ImportWithoutId(bool AValue)
    {
        QMutexLocker lock(&FLock);
        FImportWithoutId = AValue;
    }

private:
    TFixtureResponse Handle(const TFixtureRequest &ARequest)
    {
        QMutexLocker lock(&FLock);
        // "/graph/v1.0/users/<box>/<rest...>"
        const QStringList parts = ARequest.Path.split(QLatin1Char('/')).mid(4);
        if (parts.size() < 2)
            return TFixtureResponse::Json(404, "{}");
        const QString box = parts.at(0);
        const QStringList rest = parts.mid(1);
        // call takes a form such as "POST messages/g1/move", and the FailOn prefixes are matched
        // against it; so FailOn("POST messages") fails moves and copies but not imports, which
        // start with "POST mailFolders".
        const QString call = ARequest.Method + QLatin1Char(' ') + rest.join(QLatin1Char('/'));
        for (const QString &prefix : FFail)
            if (call.startsWith(prefix))
                return TFixtureResponse::Json(500, R"({"error":{"code":"boom","message":"panne simulée"}})");
        // operator[] creates an empty box on first mention, so any mailbox name is accepted.
        QMap<QString, TGraphStoredMessage> &messages = FBoxes[box];
        if (rest.at(0) == QLatin1String("mailboxSettings"))
            return TFixtureResponse::Json(200, MailboxSettings);
        if (rest.at(0) == QLatin1String("mailFolders"))
            return FolderCall(ARequest, messages, rest);
        // A path that is not under messages, mailFolders or mailboxSettings, or a message id the
        // box lacks, gets the item-not-found error.
        if (rest.at(0) != QLatin1String("messages") || rest.size() < 2 || !messages.contains(rest.at(1)))
            return TFixtureResponse::Json(404, R"({"error":{"code":"ErrorItemNotFound","message":"introuvable"}})");
        const QString id = rest.at(1);
        TGraphStoredMessage &m = messages[id];
        // Only a GET ending in $value returns the stored MIME; any other GET of a message falls
        // through to the 400 at the end.
        if (ARequest.Method == QLatin1String("GET") && rest.value(2) == QLatin1String("$value"))
            return TFixtureResponse::Text(200, m.Mime, "message/rfc822");
        if (ARequest.Method == QLatin1String("DELETE")) {
            messages.remove(id);
            return TFixtureResponse::Text(204, QByteArray());
        }
        if (ARequest.Method == QLatin1String("PATCH")) {
            const TJson body = ParseJson(ARequest.Body);
            if (body.contains("isRead"))
                m.IsRead = body["isRead"].get<bool>();
            if (body.contains("flag"))
                m.Flag = JsonStr(body, QStringLiteral("flag.flagStatus"), QString());
            if (body.contains("categories")) {
                m.Categories.clear();
                for (const auto &c : body["categories"])
                    m.Categories << JsonText(c.get<std::string>());
            }
            // Only the property whose id is SystemTime 0x0E06 is stored; properties with any other
            // id are ignored.
            if (body.contains("singleValueExtendedProperties"))
                for (const auto &p : body["singleValueExtendedProperties"])
                    if (JsonStr(p, QStringLiteral("id"), QString()) == QLatin1String("SystemTime 0x0E06"))
                        m.Received = JsonStr(p, QStringLiteral("value"), QString());
            return TFixtureResponse::Json(200, "{}");
        }
        if (ARequest.Method == QLatin1String("POST") && (rest.value(2) == "move" || rest.value(2) == "copy")) {
            // The copy is taken before remove, because m is a reference into messages and would
            // dangle once the move erases its entry; both move and copy give the message a new id
            // in the same box.
            TGraphStoredMessage copy = m;
            copy.Folder = JsonStr(ParseJson(ARequest.Body), QStringLiteral("destinationId"), QString());
            const QString newId = QStringLiteral("g%1").arg(++FNext);
            if (rest.value(2) == "move")
                messages.remove(id);
            messages.insert(newId, copy);
            return TFixtureResponse::Json(201, QStringLiteral(R"({"id":"%1"})").arg(newId).toUtf8());
        }
        return TFixtureResponse::Json(400, "{}");
    }

    TFixtureResponse FolderCall(const TFixtureRequest &ARequest, QMap<QString, TGraphStoredMessage> &AMessages,
                                const QStringList &ARest)
    {
        // The list comes from FolderNames alone, in key order, so every box gets the same folders.
        if (ARequest.Method == QLatin1String("GET") && ARest.size() == 1) {
            QByteArray body = "{\"value\":[";
            for (auto it = FolderNames.cbegin(); it != FolderNames.cend(); ++it)
                body += (it == FolderNames.cbegin() ? "" : ",") +
                        QStringLiteral(R"({"id":"%1","displayName":"%2","childFolderCount":0})")
                            .arg(it.key(), it.value())
                            .toUtf8();
            return TFixtureResponse::Json(200, body + "]}");
        }
        if (ARequest.Method == QLatin1String("GET") && ARest.size() == 2 && ARest.at(1) == QLatin1String("inbox"))
            return TFixtureResponse::Json(200, R"({"id":"inbox-id","totalItemCount":0})");
        if (ARequest.Method == QLatin1String("GET") && ARest.size() == 2 && ARest.at(1) == QLatin1String("junkemail"))
            return TFixtureResponse::Json(
                200, QStringLiteral(R"({"id":"%1","totalItemCount":%2})").arg(JunkId).arg(JunkTotal).toUtf8());
        // The body is base64 MIME, decoded before storage, and the message is filed under the
        // folder segment of the path as given.
        if (ARequest.Method == QLatin1String("POST") && ARest.size() == 3 && ARest.at(2) == QLatin1String("messages")) {
            TGraphStoredMessage m;
            m.Folder = ARest.at(1);
            m.Mime = QByteArray::fromBase64(ARequest.Body);
            const QString id = QStringLiteral("g%1").arg(++FNext);
            AMessages.insert(id, m);
            // With ImportWithoutId set, the message is still stored and FNext still advances; only
            // the id is left out of the answer.
            if (FImportWithoutId)
                return TFixtureResponse::Json(201, "{}");
            return TFixtureResponse::Json(201, QStringLiteral(R"({"id":"%1"})").arg(id).toUtf8());
        }
        // Message pages of a reload: empty.
        return TFixtureResponse::Json(200, R"({"value":[]})");
    }

    // mutable, so the const Box can lock it.
    mutable QMutex FLock;
    QMap<QString, QMap<QString, TGraphStoredMessage>> FBoxes;
    QStringList FFail;
    bool FImportWithoutId = false;
    int FNext = 0;
};

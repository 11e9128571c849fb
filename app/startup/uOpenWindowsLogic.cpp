/*
 * Turns the identities of open windows into the snapshot's JSON array and reads that array back
 * into elements. It also names, parses and removes the local draft files of compose windows, and
 * builds the question shown when such drafts are found at start. The keys BuildOpenWindowsSnapshot
 * writes are the ones ParseOpenWindowsSnapshot reads back, and a missing key reads as empty or
 * false. A draft's paths all derive from its ".json" file: the ".files" folder beside it and the
 * kept-aside name.
 */
#include "uOpenWindowsLogic.h"

#include "uJsonUtils.h"

#include <QDir>
#include <QFile>

namespace {

std::string Utf8(const QString &AText)
{
    return AText.toStdString();
}

// A Message-ID read back from a file goes into a header again: one word of
// printable ASCII in angle brackets with an "@", of a header line's length.
bool IsUsableMessageId(const QString &AId)
{
    // "<a@b>" has 5 characters, the shortest text that can pass these checks; the 250 cap keeps
    // the id within a header line.
    if (AId.size() < 5 || AId.size() > 250 || !AId.startsWith(u'<') || !AId.endsWith(u'>') || !AId.contains(u'@'))
        return false;
    // Only 0x21 to 0x7E are allowed, so spaces, control characters and anything outside ASCII all
    // reject the id and it stays one word.
    for (const QChar c : AId)
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return false;
    // A text such as "<a@b><c>" passes the start and end checks, and the bracket counts reject it.
    return AId.count(u'<') == 1 && AId.count(u'>') == 1;
}

} // namespace

QString BuildOpenWindowsSnapshot(const QList<TOpenWindowIdentity> &AWindows)
{
    TJson array = TJson::array();
    for (const TOpenWindowIdentity &w : AWindows) {
        // A window without a user email is never saved, whatever its kind.
        if (w.UserEmail.isEmpty())
            continue;
        TJson element = TJson::object();
        // IMAP and JMAP reading windows fall through to the final else and are dropped. EWS mail
        // is stored by item id and change key, other mail by message id.
        if (w.Kind == QLatin1String("mail") && !w.IsImap) {
            element["type"] = "mail";
            element["mailbox"] = Utf8(w.UserEmail);
            element["ews"] = w.IsEws;
            if (w.IsEws) {
                element["ewsItemId"] = Utf8(w.EwsItemId);
                element["ewsChangeKey"] = Utf8(w.EwsChangeKey);
            } else {
                element["messageId"] = Utf8(w.MessageId);
            }
        } else if (w.Kind == QLatin1String("event") && !w.EventId.isEmpty()) {
            element["type"] = "event";
            element["mailbox"] = Utf8(w.UserEmail);
            element["eventId"] = Utf8(w.EventId);
        } else if (w.Kind == QLatin1String("compose") && !w.DraftId.isEmpty()) {
            element["type"] = "compose";
            element["mailbox"] = Utf8(w.UserEmail);
            element["draftId"] = Utf8(w.DraftId);
        } else {
            // Any other kind is left out, and so is an event or compose window without its id; an
            // empty Kind always lands here.
            continue;
        }
        array.push_back(std::move(element));
    }
    return QString::fromLatin1(WriteJson(array));
}

bool ParseOpenWindowsSnapshot(const QString &AText, QList<TSnapshotElement> &AElements)
{
    // The list is cleared first, so a false result leaves it empty.
    AElements.clear();
    const TJson json = ParseJson(AText.toUtf8());
    if (json.is_discarded() || !json.is_array())
        return false;
    // Every array item yields an element, in order. A non-object item is kept with IsObject false
    // and all fields empty, so the caller sees it and can skip it.
    for (const TJson &item : json) {
        TSnapshotElement e;
        e.IsObject = item.is_object();
        if (e.IsObject) {
            e.Type = JsonPairStr(item, QStringLiteral("type"), QString());
            e.Mailbox = JsonPairStr(item, QStringLiteral("mailbox"), QString());
            e.Ews = JsonBool(&item, QStringLiteral("ews"), false);
            e.EwsItemId = JsonPairStr(item, QStringLiteral("ewsItemId"), QString());
            e.EwsChangeKey = JsonPairStr(item, QStringLiteral("ewsChangeKey"), QString());
            e.MessageId = JsonPairStr(item, QStringLiteral("messageId"), QString());
            e.EventId = JsonPairStr(item, QStringLiteral("eventId"), QString());
            e.DraftId = JsonPairStr(item, QStringLiteral("draftId"), QString());
        }
        AElements.append(e);
    }
    return true;
}

QString LocalDraftFileName(const QString &AMailbox, const QString &ADraftId)
{
    // An empty mailbox or id gives no name at all rather than one like "_x.json".
    if (AMailbox.isEmpty() || ADraftId.isEmpty())
        return QString();
    return SafeFileName(AMailbox) + u'_' + SafeFileName(ADraftId) + QStringLiteral(".json");
}

QString LocalDraftAttachmentDir(const QString &ADraftFilePath)
{
    QString path = ADraftFilePath;
    // "/d/a_b.json" gives "/d/a_b.files", and ".JSON" is chopped as well. A path without that
    // ending keeps it whole: "x.json.nonrouvert" gives "x.json.nonrouvert.files".
    if (path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive))
        path.chop(5);
    return path + QStringLiteral(".files");
}

void RemoveLocalDraftFiles(const QString &ADraftFilePath)
{
    if (ADraftFilePath.isEmpty())
        return;
    // The results of both removals are ignored, so a file or folder that is already gone is not an
    // error.
    QFile::remove(ADraftFilePath);
    QDir(LocalDraftAttachmentDir(ADraftFilePath)).removeRecursively();
}

QString KeptAsideDraftPath(const QString &ADraftFilePath)
{
    return ADraftFilePath + QStringLiteral(".nonrouvert");
}

bool ParseLocalDraft(const QByteArray &ABytes, TLocalDraft &ADraft)
{
    // The draft is reset first, so a false return leaves it empty.
    ADraft = {};
    QByteArray bytes = ABytes;
    // EF BB BF is the UTF-8 byte-order mark; it is dropped before the emptiness check, so a file
    // holding only the mark reads as empty.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    if (bytes.isEmpty())
        return false;
    const TJson json = ParseJson(bytes);
    if (json.is_discarded() || !json.is_object())
        return false;
    auto member = [&json](const char *name) { return JsonPairStr(json, QString::fromLatin1(name), QString()); };
    ADraft.Mailbox = member("mailbox");
    ADraft.DraftId = member("draftId");
    ADraft.Subject = member("subject");
    ADraft.To = member("to");
    ADraft.Cc = member("cc");
    ADraft.Bcc = member("bcc");
    ADraft.BodyHtml = member("bodyHtml");
    const auto attachments = json.find("attachments");
    if (attachments != json.end() && attachments->is_array())
        for (const TJson &item : *attachments) {
            // Non-object items and items without a path are skipped instead of failing the whole
            // draft.
            if (!item.is_object())
                continue;
            TLocalDraftAttachment a{JsonPairStr(item, QStringLiteral("name"), QString()),
                                    JsonPairStr(item, QStringLiteral("path"), QString())};
            if (a.Path.isEmpty())
                continue;
            // The name defaults to the last path segment: "/t/a.files/report.pdf" gives
            // "report.pdf".
            if (a.Name.isEmpty())
                a.Name = a.Path.section(u'/', -1);
            ADraft.Attachments.append(a);
        }
    ADraft.MessageId = member("messageId");
    // An unusable id is cleared rather than failing the parse, so the draft still reopens.
    if (!IsUsableMessageId(ADraft.MessageId))
        ADraft.MessageId.clear();
    const auto sending = json.find("sending");
    // Only a JSON true counts: a string "true" or the number 1 reads as false.
    ADraft.Sending = sending != json.end() && sending->is_boolean() && sending->get<bool>();
    return true;
}

QString SubjectLabel(const QString &ASubject)
{
    // The subject is trimmed before it is cut. A 50-character subject gives its first 40
    // characters plus "...", 43 in all; a subject of only spaces becomes "(sans objet)".
    QString label = ASubject.trimmed();
    if (label.size() > 40)
        label = label.left(40) + QStringLiteral("...");
    if (label.isEmpty())
        label = QStringLiteral("(sans objet)");
    return QStringLiteral("« ") + label + QStringLiteral(" »");
}

QString LocalDraftsQuestion(int ACount, const QStringList &ASendingSubjects)
{
    QString text = QStringLiteral("%1 brouillon(s) non enregistré(s) ont été retrouvé(s) localement (probablement "
                                  "suite à un arrêt inattendu de l'application).\r\n")
                       .arg(ACount);
    if (!ASendingSubjects.isEmpty()) {
        QStringList labels;
        for (const QString &subject : ASendingSubjects)
            labels << SubjectLabel(subject);
        text += QStringLiteral("\r\nEn cours d'envoi lors de l'arrêt, donc peut-être déjà envoyé(s) : %1.\r\n"
                               "Vérifiez auprès du destinataire ou dans le dossier des éléments envoyés avant de "
                               "l'envoyer à nouveau.\r\n\r\n")
                    .arg(labels.join(QStringLiteral(", ")));
    }
    // The final question is always asked; the sending paragraph only comes before it.
    return text + QStringLiteral("Voulez-vous les rouvrir ?");
}

// Files dropped into the compose window's editor: the page keeps each one
// under an id and announces it; an image may enter the body or become an
// attachment, any other file is attached at once.

#include "uComposeMail.h"
#include "uEditorHost.h"
#include "uEditorScript.h"
#include "uJsonUtils.h"
#include "uMessageBox.h"

#include <QPointer>
#include <QRegularExpression>

// Only messages of type "tolviDropFile" with a non-empty id and name are handled; anything else is
// ignored without a message. Files that are not images are attached at once. An image asks the
// user first. Yes lets the page insert it into the body, No fetches it and attaches it, and any
// other answer tells the page to discard the file it kept.
void TfrmCompose::HandleEditorWebMessage(const QString &AData)
{
    if (!FEditorHost)
        return;
    const TJson message = ParseJson(AData.toUtf8());
    if (message.is_discarded() || !message.is_object()
        || JsonPairStr(message, QStringLiteral("type"), QString()) != QLatin1String("tolviDropFile"))
        return;
    const QString id = JsonPairStr(message, QStringLiteral("id"), QString());
    const QString name = JsonPairStr(message, QStringLiteral("name"), QString());
    if (id.isEmpty() || name.isEmpty())
        return;
    if (JsonPairStr(message, QStringLiteral("kind"), QString()) != QLatin1String("image")) {
        FetchDroppedFileAndAttach(id);
        return;
    }
    const int answer = AskYesNoCancel(
        QStringLiteral("Intégrer l'image \"%1\" dans le corps du message, ou la joindre comme pièce jointe ?").arg(name),
        QStringLiteral("Intégrer"), QStringLiteral("Joindre"), QStringLiteral("Annuler"));
    // Checked again because the editor host may be gone by the time the user answers.
    if (!FEditorHost)
        return;
    if (answer == mrYes)
        FEditorHost->ExecJS(JsCall(QStringLiteral("InsertDroppedImage"), {JsonQuote(id)}));
    else if (answer == mrNo)
        FetchDroppedFileAndAttach(id);
    else
        FEditorHost->ExecJS(JsCall(QStringLiteral("DiscardDroppedFile"), {JsonQuote(id)}));
}

// The caller must have checked that FEditorHost exists, since it is used here without a check.
void TfrmCompose::FetchDroppedFileAndAttach(const QString &AId)
{
    QPointer<TfrmCompose> self(this);
    FEditorHost->ExecJS(JsCall(QStringLiteral("GetDroppedFileData"), {JsonQuote(AId)}),
                        [self](const QString &AResult, bool ASuccess) {
        if (!self || !ASuccess)
            return;
        // The page answers with a JSON string holding a JSON object. It is unquoted first and then
        // parsed.
        const TJson data = ParseJson(JsonUnquote(AResult).toUtf8());
        if (data.is_discarded() || !data.is_object())
            return;
        const QString name = JsonPairStr(data, QStringLiteral("name"), QString());
        const QString dataUrl = JsonPairStr(data, QStringLiteral("dataUrl"), QString());
        // Dot-all keeps line breaks inside the base64 payload within capture 2.
        static const QRegularExpression kDataUrl(QStringLiteral("^data:([^;]+);base64,(.*)$"),
                                                 QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch m = kDataUrl.match(dataUrl);
        if (name.isEmpty() || !m.hasMatch())
            return; // not a file the page read: nothing to attach
        // The type comes from the page's mimeType, then from the data URL's own type, and finally
        // from the file name. For example, "data:text/plain;base64,…" with no mimeType gives
        // "text/plain".
        QString type = JsonPairStr(data, QStringLiteral("mimeType"), QString());
        if (type.isEmpty())
            type = m.captured(1);
        if (type.isEmpty())
            type = ContentTypeForFileName(name);
        self->AddAttachmentBytes(name, type, QByteArray::fromBase64(m.captured(2).toLatin1()));
    });
}

// The sending path's side of the editor host: ask the page, shape the answer.

#include "uEditorHost.h"
#include "uEditorScript.h"
#include "uHtmlPrepare.h"

void PrepareHtmlForSendAsync(TEditorHost &AHost, TPrepareHtmlCallback ACallback)
{
    AHost.ExecJS(JsCall(QStringLiteral("PrepareHtmlForSend")),
                 [callback = std::move(ACallback)](const QString &AResult, bool ASuccess) {
                     TPreparedHtml prepared = DecodePreparedHtml(AResult, ASuccess);
                     if (prepared.Ok)
                         prepared.Html = ShapeHtmlForSending(prepared.Html);
                     if (callback)
                         callback(prepared);
                 });
}

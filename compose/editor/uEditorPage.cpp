#include "uEditorPage.h"

#include "uAppSettings.h"
#include "uRemoteContentInterceptor.h"

#include <QFile>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace {

// Gives the page tolviPostMessage(text): messages posted before the channel is
// connected are kept and sent once it is.
const char kChannelBootstrap[] = R"JS(
(function () {
  var queue = [], host = null;
  window.tolviPostMessage = function (text) {
    text = String(text);
    if (host) host.postMessage(text); else queue.push(text);
  };
  function connect() {
    new QWebChannel(qt.webChannelTransport, function (channel) {
      host = channel.objects.tolviHost;
      for (var i = 0; i < queue.length; i++) host.postMessage(queue[i]);
      queue = [];
    });
  }
  if (window.qt && qt.webChannelTransport) connect();
  else document.addEventListener("DOMContentLoaded", connect);
})();
)JS";

QString ChannelScriptSource()
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll()) + QString::fromLatin1(kChannelBootstrap);
}

} // namespace

TEditorPage::TEditorPage(QWebEngineProfile *AProfile, const QUrl &AHome,
                         std::function<void(const QString &)> AOnMessage, std::function<void(const QString &)> ALog,
                         QObject *AParent)
    : QWebEnginePage(AProfile, AParent), FLog(std::move(ALog))
{
    const QUrl home = AHome.adjusted(QUrl::RemoveFilename | QUrl::RemoveQuery | QUrl::RemoveFragment);
    FHomePrefix = home.toString(QUrl::FullyEncoded);

    // Pages of our schemes may not reach the network by default: the
    // interceptor decides instead, so that the user's choice applies.
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    auto *interceptor = new TRemoteContentInterceptor([] { return AppSettings::AllowExternalContent.load(); }, this);
    setUrlRequestInterceptor(interceptor);

    auto *channel = new QWebChannel(this);
    channel->registerObject(QStringLiteral("tolviHost"), new TEditorBridge(std::move(AOnMessage), channel));
    setWebChannel(channel, QWebEngineScript::MainWorld);

    QWebEngineScript script;
    script.setName(QStringLiteral("tolvi-channel"));
    script.setSourceCode(ChannelScriptSource());
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    scripts().insert(script);
}

bool TEditorPage::acceptNavigationRequest(const QUrl &AUrl, NavigationType AType, bool AIsMainFrame)
{
    Q_UNUSED(AType);
    // The editor's own frames (about:blank, its content frame) are free; the
    // page itself never leaves the editor's folder (a dropped link or file
    // would otherwise replace the editor and lose the text).
    if (!AIsMainFrame)
        return true;
    return AUrl.toString(QUrl::FullyEncoded).startsWith(FHomePrefix);
}

void TEditorPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel ALevel, const QString &AMessage, int ALine,
                                           const QString &ASource)
{
    if (ALevel == ErrorMessageLevel && FLog)
        FLog(QStringLiteral("Erreur de script : %1 (%2:%3)").arg(AMessage, ASource).arg(ALine));
}

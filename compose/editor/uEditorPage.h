#pragma once
// The browser page behind an editor host: remote loads blocked unless the
// user allowed external content, navigation kept on the editor's own page,
// and a message channel through which the page's script posts text to the host.

#include <QWebEnginePage>
#include <functional>

class QWebChannel;
class QWebEngineProfile;

// The one object the page sees through the channel (as "tolviHost").
class TEditorBridge : public QObject
{
    Q_OBJECT
public:
    explicit TEditorBridge(std::function<void(const QString &)> AOnMessage, QObject *AParent)
        : QObject(AParent), FOnMessage(std::move(AOnMessage))
    {
    }
    Q_INVOKABLE void postMessage(const QString &AText)
    {
        if (FOnMessage)
            FOnMessage(AText);
    }

private:
    std::function<void(const QString &)> FOnMessage;
};

class TEditorPage : public QWebEnginePage
{
    Q_OBJECT
public:
    // AHome: the page's own address; the main frame may only show pages under
    // the same host and folder key. AOnMessage receives the page's messages,
    // ALog the page's script errors.
    TEditorPage(QWebEngineProfile *AProfile, const QUrl &AHome, std::function<void(const QString &)> AOnMessage,
                std::function<void(const QString &)> ALog, QObject *AParent);

protected:
    bool acceptNavigationRequest(const QUrl &AUrl, NavigationType AType, bool AIsMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel ALevel, const QString &AMessage, int ALine,
                                  const QString &ASource) override;

private:
    QString FHomePrefix; // "tolv-editor://host/key/"
    std::function<void(const QString &)> FLog;
};

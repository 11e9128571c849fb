#pragma once
// Keeps a page from reaching the network: every http, https, ws and wss
// request of the page is blocked unless its allow test says yes. The editor
// page asks the user's "external content" option; a message view can give its
// own test (for example the choice made for the message on show).
//
// Install one per page (QWebEnginePage::setUrlRequestInterceptor); the page
// does not own it. (No Q_OBJECT: it has no signals or slots.)

#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <functional>

class TRemoteContentInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    // AAllowRemote is asked on every remote request; empty means never allowed.
    explicit TRemoteContentInterceptor(std::function<bool()> AAllowRemote, QObject *AParent = nullptr);

    void interceptRequest(QWebEngineUrlRequestInfo &AInfo) override;

    // Whether loading AUrl would go to the network.
    static bool IsRemoteUrl(const QUrl &AUrl);
    // Requests blocked so far (for the log and the tests).
    int BlockedCount() const { return FBlocked; }

private:
    std::function<bool()> FAllowRemote;
    int FBlocked = 0;
};

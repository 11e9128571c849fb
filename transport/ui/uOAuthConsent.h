#pragma once
// The modal window in which the user signs in to an OAuth provider (Google or
// a JMAP server's own OAuth service) and grants access. The provider's page is
// shown in the embedded browser; the redirect to the loopback redirect URI is
// caught inside the browser (a followed link as well as a server redirect),
// cancelled, and its "code", "state" and "error" read. No local listener is
// needed. The window knows nothing of providers, tokens or accounts.
//
// User-interface thread only.

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QWebEngineNewWindowRequest;
class QWebEngineView;
class QWidget;

class TfrmOAuthConsent : public QDialog
{
    Q_OBJECT
public:
    // Shows the window modally. True exactly when a code came back. AError is
    // the provider's "error" parameter, the state mismatch text, or empty
    // when the user cancelled or closed the window.
    static bool RequestAuthorizationCode(QWidget *AOwner, const QString &AAuthorizationUrl,
                                         const QString &AExpectedState, QString &ACode, QString &AError);

    // The first parameter of the URL's query named AName (letter case
    // ignored), decoded; empty when there is none.
    static QString ExtractQueryParam(const QString &AUrl, const QString &AName);

    explicit TfrmOAuthConsent(QWidget *AOwner = nullptr);

    // Read by tests.
    QPushButton *OpenInBrowserButton() const { return btnOpenInBrowser; }
    QPushButton *CancelButton() const { return btnCancel; }
    QWebEngineView *Browser() const { return WVBrowser1; }
    bool BrowserReady() const { return FBrowserReady; }

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    friend class TOAuthConsentPage;
    // True when the navigation was the redirect and has been taken over.
    bool NavigationStarting(const QUrl &AUrl);
    void NewWindowRequested(QWebEngineNewWindowRequest &ARequest);
    void btnOpenInBrowserClick();
    void btnCancelClick();

    QWidget *pnlTop = nullptr;
    QLabel *lblInfo = nullptr;
    QPushButton *btnOpenInBrowser = nullptr;
    QPushButton *btnCancel = nullptr;
    QWebEngineView *WVBrowser1 = nullptr;

    QString FAuthorizationUrl;
    bool FBrowserReady = false;
    QString FCode;
    QString FError;
    QString FExpectedState;
    bool FEnded = false;
};

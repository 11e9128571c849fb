#include "uOAuthConsent.h"

#include "uMessageBox.h"
#include "uOAuthClient.h"
#include "uUrlSafety.h"
#include "uWebView2Init.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

const QString kStateMismatch = QStringLiteral("state invalide (réponse OAuth non liée à cette demande)");

} // namespace

// The page hands every navigation to the window before the browser starts it,
// whether a link was followed, a script navigated or the server redirected.
class TOAuthConsentPage : public QWebEnginePage
{
public:
    TOAuthConsentPage(QWebEngineProfile *AProfile, TfrmOAuthConsent *AForm)
        : QWebEnginePage(AProfile, AForm), FForm(AForm)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &AUrl, NavigationType, bool) override
    {
        return !FForm->NavigationStarting(AUrl);
    }

private:
    TfrmOAuthConsent *FForm;
};

TfrmOAuthConsent::TfrmOAuthConsent(QWidget *AOwner) : QDialog(AOwner)
{
    setWindowTitle(QStringLiteral("Connexion Google"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    resize(900, 700);

    pnlTop = new QWidget(this);
    pnlTop->setFixedHeight(41);
    lblInfo = new QLabel(
        QStringLiteral("Connectez-vous avec votre compte Google, puis autorisez l'accès demandé."), pnlTop);
    lblInfo->move(12, 12);
    btnOpenInBrowser = new QPushButton(QStringLiteral("Ouvrir dans le navigateur"), pnlTop);
    btnOpenInBrowser->setGeometry(620, 7, 150, 27);
    btnCancel = new QPushButton(QStringLiteral("Annuler"), pnlTop);
    btnCancel->setGeometry(780, 7, 100, 27);
    btnCancel->setAutoDefault(false);
    btnOpenInBrowser->setAutoDefault(false);

    // FormCreate: the browser on the process's profile.
    EnsureWebView2Loader();
    WVBrowser1 = new QWebEngineView(this);
    auto *page = new TOAuthConsentPage(BrowserProfile(), this);
    WVBrowser1->setPage(page);
    connect(page, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest &request) { NewWindowRequested(request); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlTop);
    layout->addWidget(WVBrowser1, 1);

    connect(btnOpenInBrowser, &QPushButton::clicked, this, [this] { btnOpenInBrowserClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

bool TfrmOAuthConsent::RequestAuthorizationCode(QWidget *AOwner, const QString &AAuthorizationUrl,
                                                const QString &AExpectedState, QString &ACode, QString &AError)
{
    ACode.clear();
    AError.clear();
    // The owner may go away while the window is open (and take the window
    // with it): the guard tells, and the sign-in then ends as a cancel.
    QPointer<TfrmOAuthConsent> form = new TfrmOAuthConsent(AOwner);
    form->FAuthorizationUrl = AAuthorizationUrl;
    form->FExpectedState = AExpectedState;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        form->move(screen->availableGeometry().center() - form->rect().center());
    form->exec();
    if (!form)
        return false;
    ACode = form->FCode;
    AError = form->FError;
    delete form;
    return !ACode.isEmpty();
}

void TfrmOAuthConsent::showEvent(QShowEvent *AEvent)
{
    QDialog::showEvent(AEvent);
    // The page is loaded once the browser exists, never before.
    if (!FBrowserReady) {
        FBrowserReady = true;
        if (!FAuthorizationUrl.isEmpty())
            WVBrowser1->setUrl(QUrl(FAuthorizationUrl, QUrl::TolerantMode));
    }
}

bool TfrmOAuthConsent::NavigationStarting(const QUrl &AUrl)
{
    const QString url = AUrl.toString(QUrl::FullyEncoded);
    if (!url.startsWith(kOAuthRedirectUri, Qt::CaseInsensitive))
        return false;
    // Only the first redirect ends the window; later ones are cancelled as well.
    if (FEnded)
        return true;
    FEnded = true;
    const QString state = ExtractQueryParam(url, QStringLiteral("state"));
    int result = QDialog::Rejected;
    if (state == FExpectedState) {
        FCode = ExtractQueryParam(url, QStringLiteral("code"));
        FError = ExtractQueryParam(url, QStringLiteral("error"));
        result = QDialog::Accepted;
    } else {
        FCode.clear();
        FError = kStateMismatch;
    }
    // Ends the modal loop once the browser's callback has returned.
    QMetaObject::invokeMethod(this, [this, result] { done(result); }, Qt::QueuedConnection);
    return true;
}

void TfrmOAuthConsent::NewWindowRequested(QWebEngineNewWindowRequest &ARequest)
{
    // Not opening the request leaves the browser without a window of its
    // own; the link goes to the user's default browser instead.
    OpenUrlSafely(ARequest.requestedUrl().toString(QUrl::FullyEncoded));
}

void TfrmOAuthConsent::btnOpenInBrowserClick()
{
    OpenUrlSafely(FAuthorizationUrl);
    ShowMessageDialog(QStringLiteral("Le navigateur a été ouvert. Terminez la connexion Google, puis fermez cette "
                                     "fenêtre et relancez \"Se connecter avec Google\" - la redirection "
                                     "automatique ne fonctionne que depuis cette fenêtre."),
                      mtInformation, {mbOK});
}

void TfrmOAuthConsent::btnCancelClick()
{
    FEnded = true;
    reject();
}

QString TfrmOAuthConsent::ExtractQueryParam(const QString &AUrl, const QString &AName)
{
    const qsizetype question = AUrl.indexOf(QLatin1Char('?'));
    if (question < 0)
        return QString();
    const QStringList pieces = AUrl.mid(question + 1).split(QLatin1Char('&'));
    for (const QString &piece : pieces) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        if (piece.left(eq).compare(AName, Qt::CaseInsensitive) == 0)
            return OAuthUrlDecode(piece.mid(eq + 1));
    }
    return QString();
}

#include "uMessageView.h"

#include "uFilePaths.h"
#include "uReadingWindowLogic.h"
#include "uUrlSafety.h"
#include "uWebView2Init.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMenu>
#include <QMimeDatabase>
#include <QMutex>
#include <QUuid>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

// RegisterMailScheme spells the same name as a literal, so the two must be changed together.
const QString kMailScheme = QStringLiteral("tolv-mail");

namespace {

// What one host answers: Document for the root path, a file of Folder for any other path.
struct TServedView
{
    QString Folder;
    QByteArray Document; // UTF-8
};

QMutex gViewsLock;
// The constructor adds an entry and the destructor removes it. Lookups lower-case the request's
// host, so a key only matches if it is stored in lower case.
QHash<QString, TServedView> gViews; // host (lower case) -> what it serves

class TMailSchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    // Only GET gets an answer. An unknown host is denied. An empty path or "/" gets the stored
    // document whatever the query, which is how "?p=N" reaches the page. Any other path is looked
    // up as a file in the view's folder.
    void requestStarted(QWebEngineUrlRequestJob *AJob) override
    {
        const QUrl url = AJob->requestUrl();
        if (AJob->requestMethod() != QByteArrayLiteral("GET")) {
            AJob->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        // The entry is copied under the lock, so the file work below runs unlocked and later
        // changes to the table do not affect this reply.
        TServedView view;
        {
            QMutexLocker lock(&gViewsLock);
            const auto it = gViews.constFind(url.host().toLower());
            if (it == gViews.constEnd()) {
                AJob->fail(QWebEngineUrlRequestJob::RequestDenied);
                return;
            }
            view = *it;
        }
        const QString path = url.path(QUrl::FullyEncoded);
        if (path.isEmpty() || path == QLatin1String("/")) {
            // The buffer is parented to the job, so it is freed with the job. It serves the
            // document bytes as they were at lookup time.
            auto *buffer = new QBuffer(AJob);
            buffer->setData(view.Document);
            buffer->open(QIODevice::ReadOnly);
            AJob->reply(QByteArrayLiteral("text/html"), buffer);
            return;
        }
        const QString file = MessageFolderFile(view.Folder, path.mid(1));
        if (file.isEmpty()) {
            AJob->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto *device = new QFile(file, AJob);
        if (!device->open(QIODevice::ReadOnly)) {
            AJob->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The MIME type comes from the file's extension alone, without looking at its content.
        AJob->reply(QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchExtension).name().toLatin1(), device);
    }
};

// The scheme is compared in lower case, so "HTTPS" counts as https.
bool IsHttp(const QUrl &AUrl)
{
    const QString scheme = AUrl.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The page made for a new window: it never shows anything; the first link
// the user followed into it goes to the view's link opener.
class TLinkCatcherPage : public QWebEnginePage
{
public:
    TLinkCatcherPage(TMessageView *AView, QWebEngineProfile *AProfile)
        : QWebEnginePage(AProfile, AView), FView(AView)
    {
        settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    }

protected:
    // Any navigation request ends this page: it is deleted later and never loads. Only the first
    // clicked link in the main frame is passed on. The QPointer skips views that are already gone.
    bool acceptNavigationRequest(const QUrl &AUrl, NavigationType AType, bool AIsMainFrame) override
    {
        if (AIsMainFrame && AType == NavigationTypeLinkClicked && FView && !FDone) {
            FDone = true;
            FView->LinkClicked(AUrl);
        }
        deleteLater();
        return false;
    }

private:
    QPointer<TMessageView> FView;
    bool FDone = false;
};

} // namespace

bool MessageRequestAllowed(const QUrl &AUrl, QWebEngineUrlRequestInfo::ResourceType AType, const QString &AOwnHost,
                           bool AAllowRemote)
{
    using R = QWebEngineUrlRequestInfo;
    const bool pageKind = AType == R::ResourceTypeImage || AType == R::ResourceTypeStylesheet
                          || AType == R::ResourceTypeFontResource;
    if (AUrl.scheme().compare(kMailScheme, Qt::CaseInsensitive) == 0)
        return !AOwnHost.isEmpty() && AUrl.host().compare(AOwnHost, Qt::CaseInsensitive) == 0
               && (pageKind || AType == R::ResourceTypeMainFrame);
    if (AUrl.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0)
        return pageKind;
    return AAllowRemote && pageKind && IsHttp(AUrl) && !AUrl.host().isEmpty();
}

QString MessagePagePolicy(const QString &AHost, bool AAllowRemote)
{
    Q_UNUSED(AHost);
    // 'self' is the page's own origin: tolv-mail://HOST.
    const QString sources = QStringLiteral("'self' data:") + (AAllowRemote ? QStringLiteral(" http: https:") : QString());
    // With remote content off, this gives "default-src 'none'; img-src 'self' data:; style-src
    // 'self' data: 'unsafe-inline'; font-src 'self' data:; form-action 'none'; base-uri 'none'".
    return QStringLiteral("default-src 'none'; img-src %1; style-src %1 'unsafe-inline'; font-src %1; "
                          "form-action 'none'; base-uri 'none'")
        .arg(sources);
}

QString MessagePageDocument(const QString &AHtml, const QString &AHost, bool AAllowRemote)
{
    const QString head = QStringLiteral("<meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" "
                                        "content=\"%1\">")
                             .arg(MessagePagePolicy(AHost, AAllowRemote));
    // A doctype stays first so the page keeps its rendering mode.
    qsizetype at = 0;
    // Leading whitespace is skipped, then the next 9 characters are compared case-insensitively
    // with "<!doctype".
    while (at < AHtml.size() && AHtml.at(at).isSpace())
        ++at;
    if (AHtml.mid(at, 9).compare(QLatin1String("<!doctype"), Qt::CaseInsensitive) == 0) {
        const qsizetype close = AHtml.indexOf(QLatin1Char('>'), at);
        // Example: "  <!DOCTYPE html><p>" becomes "  <!DOCTYPE html>" + head + "<p>". A doctype
        // with no '>' falls through and the head goes before everything.
        if (close >= 0)
            return AHtml.left(close + 1) + head + AHtml.mid(close + 1);
    }
    return head + AHtml;
}

QString MessageFolderFile(const QString &AFolder, const QString &AEncodedPath)
{
    // With an empty folder, every file request of the view ends in UrlNotFound.
    if (AFolder.isEmpty() || AEncodedPath.isEmpty())
        return QString();
    const QString name = QUrl::fromPercentEncoding(AEncodedPath.toUtf8());
    // The checks run on the decoded name, so "%2F" counts as a "/". This keeps the name to a
    // single entry directly inside the folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QChar(0)) || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    const QFileInfo info(PathInFolder(AFolder, name));
    // Links and anything that is not a plain file, such as a folder, are refused.
    if (info.isSymLink() || !info.isFile())
        return QString();
    return info.absoluteFilePath();
}

void RegisterMailScheme()
{
    // A literal: this may run before the file's constants exist (from the
    // static registration of a test, before main).
    QWebEngineUrlScheme scheme(QByteArrayLiteral("tolv-mail"));
    // With host syntax, each view's host is an origin of its own, and that origin is what 'self'
    // refers to.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags({});
    QWebEngineUrlScheme::registerScheme(scheme);
}

void EnsureMailSchemeHandler()
{
    QWebEngineProfile *profile = BrowserProfile();
    // The handler is installed once per profile; a later view finds it already in place.
    if (profile->urlSchemeHandler(kMailScheme.toLatin1()))
        return;
    // The handler is parented to the profile, so the profile owns it.
    profile->installUrlSchemeHandler(kMailScheme.toLatin1(), new TMailSchemeHandler(profile));
}

// ---- TMessagePage ----

TMessagePage::TMessagePage(TMessageView *AView, QObject *AParent)
    : QWebEnginePage(BrowserProfile(), AParent), FView(AView)
{
    // The page's scripting, plugins, storage, prefetching and similar features are switched off
    // here.
    QWebEngineSettings *s = settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    s->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    s->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
    s->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    s->setAttribute(QWebEngineSettings::TouchIconsEnabled, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    s->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
    // Remote requests are the interceptor's decision, not the scheme's.
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    // Each page gets its own interceptor, parented to the page, which checks the requests of that
    // page's view.
    setUrlRequestInterceptor(new TMessageInterceptor(AView, this));
}

bool TMessagePage::acceptNavigationRequest(const QUrl &AUrl, NavigationType AType, bool AIsMainFrame)
{
    // A clicked link in any frame goes to the view and never navigates the page itself.
    if (AType == NavigationTypeLinkClicked) {
        FView->LinkClicked(AUrl);
        return false;
    }
    // Every other navigation passes only in the main frame, only if it is not a form and only if
    // it is exactly the pending own URL. Sub-frames are always refused here.
    return AIsMainFrame && AType != NavigationTypeFormSubmitted && FView->TakeOwnNavigation(AUrl);
}

QWebEnginePage *TMessagePage::createWindow(WebWindowType)
{
    // Every kind of new window gets a catcher page parented to the view, so no window appears.
    return new TLinkCatcherPage(FView, profile());
}

// ---- TMessageInterceptor ----

TMessageInterceptor::TMessageInterceptor(TMessageView *AView, QObject *AParent)
    : QWebEngineUrlRequestInterceptor(AParent), FView(AView)
{
}

void TMessageInterceptor::interceptRequest(QWebEngineUrlRequestInfo &AInfo)
{
    // The own host and the remote flag are read at each request, so a later ShowDocument's setting
    // applies to all later requests.
    if (MessageRequestAllowed(AInfo.requestUrl(), AInfo.resourceType(), FView->Host(), FView->RemoteAllowed()))
        return;
    AInfo.block(true);
    // The refused URL is appended to the view's list, which only ClearBlockedRequests empties.
    FView->NoteBlocked(AInfo.requestUrl());
}

// ---- TMessageView ----

TMessageView::TMessageView(const QString &AImageFolder, QWidget *AParent)
    : QWebEngineView(AParent), FImageFolder(AImageFolder)
{
    EnsureMailSchemeHandler();
    // This gives a host of the form "m" followed by the 128-bit UUID as hex digits.
    FHost = QStringLiteral("m") + QUuid::createUuid().toString(QUuid::Id128);
    {
        QMutexLocker lock(&gViewsLock);
        // The host is registered before any load, with an empty document until ShowDocument stores
        // one.
        gViews.insert(FHost, {FImageFolder, QByteArray()});
    }
    FPage = new TMessagePage(this, this);
    setPage(FPage);
    // This is the default opener for clicked links; owners may replace it.
    OnLinkClicked = [](const QUrl &AUrl) { OpenUrlSafely(AUrl.toString(QUrl::FullyEncoded)); };
    connect(this, &QWebEngineView::loadFinished, this, [this](bool AOk) {
        // Only a successful load of the latest own URL counts. A load that finishes after a newer
        // ShowDocument has a different URL and leaves PageLoaded false.
        if (AOk && url() == FLastOwnUrl)
            FLoaded = FLoadCount;
    });
}

TMessageView::~TMessageView()
{
    QMutexLocker lock(&gViewsLock);
    // After this, requests to the host are denied.
    gViews.remove(FHost);
}

QString TMessageView::FilePrefix() const
{
    return kMailScheme + QStringLiteral("://") + FHost + QLatin1Char('/');
}

void TMessageView::SetImageFolder(const QString &AFolder)
{
    FImageFolder = AFolder;
    QMutexLocker lock(&gViewsLock);
    // The entry already exists from the constructor, so operator[] only updates it.
    gViews[FHost].Folder = AFolder;
}

void TMessageView::ShowPage(const QString &AHtml, bool AAllowRemote)
{
    const QString document = MessagePageDocument(AHtml, FHost, AAllowRemote);
    ShowDocument(document, document.toUtf8(), AAllowRemote);
}

void TMessageView::ShowDocument(const QString &ADocument, const QByteArray &AUtf8, bool AAllowRemote)
{
    FAllowRemote = AAllowRemote;
    FDocument = ADocument;
    {
        QMutexLocker lock(&gViewsLock);
        // The folder is stored again here, together with the new document.
        TServedView &served = gViews[FHost];
        served.Folder = FImageFolder;
        served.Document = AUtf8;
    }
    // A new query each time, so the same address is loaded again.
    FPendingOwnUrl = QUrl(FilePrefix() + QStringLiteral("?p=%1").arg(++FLoadCount));
    FLastOwnUrl = FPendingOwnUrl;
    load(FPendingOwnUrl);
}

bool TMessageView::TakeOwnNavigation(const QUrl &AUrl)
{
    // An empty pending URL means no own load is expected, so every navigation started by the page
    // is refused.
    if (FPendingOwnUrl.isEmpty() || AUrl != FPendingOwnUrl)
        return false;
    FPendingOwnUrl.clear();
    return true;
}

void TMessageView::LinkClicked(const QUrl &AUrl)
{
    if (OnLinkClicked)
        OnLinkClicked(AUrl);
}

void TMessageView::NoteBlocked(const QUrl &AUrl)
{
    FBlocked.append(AUrl.toString());
}

void TMessageView::contextMenuEvent(QContextMenuEvent *AEvent)
{
    QMenu menu(this);
    // The menu is built first. ShowContextMenu, when set, takes the place of exec, so tests can
    // read the menu instead of showing it.
    FillContextMenu(menu);
    if (ShowContextMenu)
        ShowContextMenu(menu, AEvent->globalPos());
    else
        menu.exec(AEvent->globalPos());
}

void TMessageView::FillContextMenu(QMenu &menu)
{
    const QWebEngineContextMenuRequest *request = lastContextMenuRequest();
    // The image items appear only if Known is set and the image's URL maps to a file under this
    // view's prefix that Known accepts. The handlers are copied, so later changes to
    // InlineImageMenu do not reach this menu.
    if (request && request->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage && InlineImageMenu.Known) {
        const QString file = ImageFileOfUrl(request->mediaUrl().toString(QUrl::FullyEncoded), FilePrefix());
        if (!file.isEmpty() && InlineImageMenu.Known(file)) {
            const TInlineImageMenu handlers = InlineImageMenu;
            menu.addAction(QStringLiteral("Ouvrir l'image"), this, [handlers, file] {
                if (handlers.Open)
                    handlers.Open(file);
            });
            menu.addAction(QStringLiteral("Enregistrer l'image sous..."), this, [handlers, file] {
                if (handlers.Save)
                    handlers.Save(file);
            });
            menu.addSeparator();
        }
    }
    // Copy is offered when there is a selection or no request at all.
    if (!request || !request->selectedText().isEmpty())
        menu.addAction(pageAction(QWebEnginePage::Copy));
    if (request && request->linkUrl().isValid())
        menu.addAction(pageAction(QWebEnginePage::CopyLinkToClipboard));
    if (request && request->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage)
        menu.addAction(pageAction(QWebEnginePage::CopyImageToClipboard));
    // Falling back to Copy means the menu is never empty.
    if (menu.isEmpty())
        menu.addAction(pageAction(QWebEnginePage::Copy));
    // The owner's items are added last, after the built-in ones.
    if (OnContextMenu && request)
        OnContextMenu(menu, *request);
}

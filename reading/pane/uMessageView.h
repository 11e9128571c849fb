#pragma once
// The browser that shows a message body, in the reading pane and in the
// message window. Mail is hostile input, so the view:
// - serves its page and the message's inline images from our "tolv-mail"
//   scheme under a host name of its own (tolv-mail://HOST/ is the page,
//   tolv-mail://HOST/NAME a file of the view's image folder); other hosts and
//   schemes are refused;
// - opens every page with a Content-Security-Policy: nothing but images,
//   style sheets and fonts from its own host and data:, inline styles, no
//   form target and no base address;
// - runs no script of the page (our own print-header script runs in a world
//   of its own), no plugin, no DNS prefetch, no link auditing;
// - blocks every other request in a request interceptor; with external
//   content allowed, http and https images, style sheets and fonts pass;
// - lets only its own loads navigate (sub-frames included): a link the user
//   clicks goes to the link opener, forms and page-started navigations are
//   cancelled, and no window ever opens;
// - keeps only the copy items in its context menu, after the two items of
//   the image menu on an inline image of the message.
//
// User-interface thread only.

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <functional>

class QMenu;
class QWebEngineContextMenuRequest;

extern const QString kMailScheme; // "tolv-mail"

// Whether a request of a message page may go out (pure rule, for the
// interceptor and its tests): our own host's page, images, style sheets and
// fonts; with AAllowRemote also http/https images, style sheets and fonts.
bool MessageRequestAllowed(const QUrl &AUrl, QWebEngineUrlRequestInfo::ResourceType AType, const QString &AOwnHost,
                           bool AAllowRemote);

// The Content-Security-Policy of a message page of AHost.
QString MessagePagePolicy(const QString &AHost, bool AAllowRemote);
// The page as served: a charset and the policy put first (after a doctype).
QString MessagePageDocument(const QString &AHtml, const QString &AHost, bool AAllowRemote);

// The file of AFolder that the path of a tolv-mail address names: one plain
// file name (percent-decoded), no folder part, no link; empty otherwise.
QString MessageFolderFile(const QString &AFolder, const QString &AEncodedPath);

class TMessageView;

// The page behind a message view.
class TMessagePage : public QWebEnginePage
{
    Q_OBJECT
public:
    TMessagePage(TMessageView *AView, QObject *AParent);

protected:
    bool acceptNavigationRequest(const QUrl &AUrl, NavigationType AType, bool AIsMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType AType) override;

private:
    TMessageView *FView;
};

class TMessageInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    TMessageInterceptor(TMessageView *AView, QObject *AParent);
    void interceptRequest(QWebEngineUrlRequestInfo &AInfo) override;

private:
    TMessageView *FView;
};

class TMessageView : public QWebEngineView
{
    Q_OBJECT
public:
    // AImageFolder: the folder whose files the page may show (its inline
    // images); may be empty.
    explicit TMessageView(const QString &AImageFolder, QWidget *AParent = nullptr);
    ~TMessageView() override;

    // Shows a finished page. AAllowRemote: external images, style sheets and
    // fonts may load for this page.
    void ShowPage(const QString &AHtml, bool AAllowRemote);
    // The same with the page made into its document beforehand
    // (MessagePageDocument with Host(), and its UTF-8 form).
    void ShowDocument(const QString &ADocument, const QByteArray &AUtf8, bool AAllowRemote);

    QString Host() const { return FHost; }
    // "tolv-mail://HOST/": the prefix of the page's own files.
    QString FilePrefix() const;
    QString ImageFolder() const { return FImageFolder; }
    void SetImageFolder(const QString &AFolder);
    // The page on show as served (policy included).
    QString CurrentDocument() const { return FDocument; }
    bool RemoteAllowed() const { return FAllowRemote; }
    // True once the last page asked for has finished loading.
    bool PageLoaded() const { return FLoaded == FLoadCount; }

    // Where a clicked link goes (default: OpenUrlSafely), and the requests
    // the interceptor refused (for the log and the tests).
    std::function<void(const QUrl &)> OnLinkClicked;
    // Adds the owner's items to the context menu before it shows.
    std::function<void(QMenu &, const QWebEngineContextMenuRequest &)> OnContextMenu;
    QStringList BlockedRequests() const { return FBlocked; }
    void ClearBlockedRequests() { FBlocked.clear(); }

    // The image menu. On an image of the view's own folder whose file name
    // Known accepts, "Ouvrir l'image" and "Enregistrer l'image sous..." come
    // first in the context menu and call Open / Save with that file name.
    struct TInlineImageMenu
    {
        std::function<bool(const QString &AFileName)> Known;
        std::function<void(const QString &AFileName)> Open, Save;
    };
    TInlineImageMenu InlineImageMenu;
    // The context menu of the last request, built (its owner shows it).
    void FillContextMenu(QMenu &AMenu);
    // Shows the built menu (default: QMenu::exec); tests read it instead.
    std::function<void(QMenu &AMenu, const QPoint &AGlobalPos)> ShowContextMenu;

    // Page steps, for the page and the interceptor.
    bool TakeOwnNavigation(const QUrl &AUrl);
    void LinkClicked(const QUrl &AUrl);
    void NoteBlocked(const QUrl &AUrl);

protected:
    void contextMenuEvent(QContextMenuEvent *AEvent) override;

private:
    QString FHost;
    QString FImageFolder;
    QString FDocument;
    bool FAllowRemote = false;
    QUrl FPendingOwnUrl;
    QUrl FLastOwnUrl;
    int FLoadCount = 0;
    int FLoaded = 0;
    QStringList FBlocked;
    QPointer<TMessagePage> FPage;
};

// Declares the tolv-mail scheme to the browser; before the application
// object exists. A scheme of its own origins, neither local (it reaches no
// other local scheme and no file) nor secure (http images that the user
// allowed are not rewritten to https).
void RegisterMailScheme();
// Installs the handler of the tolv-mail scheme on the browser profile once.
void EnsureMailSchemeHandler();

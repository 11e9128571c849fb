#include "uWebView2Init.h"

#include "uProfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QWebEngineProfile>
#include <utility>

namespace {

QWebEngineProfile *gProfile = nullptr;

// The renderer name of the OpenGL that a window would get; empty when no
// OpenGL context can be made here.
QString OpenGlRenderer()
{
    QOpenGLContext context;
    if (!context.create())
        return QString();
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return QString();
    const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    const QString renderer = name ? QString::fromLatin1(name) : QString();
    context.doneCurrent();
    return renderer;
}

bool IsSoftwareRasteriser(const QString &ARenderer)
{
    for (const char *name : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
        if (ARenderer.contains(QLatin1String(name), Qt::CaseInsensitive))
            return true;
    return false;
}

// How the browser views are drawn, decided before the first browser object
// exists. A view draws each frame of its page on the interface thread, and
// its whole window with it. Where OpenGL is only a rasteriser running on the
// processor (no graphics driver, a virtual machine, a virtual X server:
// Mesa's llvmpipe, softpipe or swrast), each frame costs that thread dearly:
// a message page that animates without end (a marquee, an SVG animation)
// keeps it busy for as long as the page is shown, and a page loading
// meanwhile (the compose window's editor) waits behind it for tens of
// seconds. There the views are drawn by Qt Quick's software renderer instead
// (the browser then composes its frames in software too). Nothing changes
// where OpenGL runs on a graphics card, where no OpenGL context can be made,
// or where the environment already names a renderer (QT_QUICK_BACKEND,
// QSG_RHI_BACKEND).
void ChooseBrowserRenderer()
{
    static bool chosen = false;
    if (std::exchange(chosen, true))
        return;
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return;
    if (IsSoftwareRasteriser(OpenGlRenderer()))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

} // namespace

void EnsureWebView2Loader()
{
    if (gProfile)
        return;
    ChooseBrowserRenderer();
    QString folder;
    try {
        folder = QDir(CurrentProfileDir()).filePath(QStringLiteral("WebView2"));
        QDir().mkpath(folder);
    } catch (...) {
        // Without its folder the browser keeps its data in memory only.
        folder.clear();
    }
    // A named profile keeps its data on disk; owned by the application so that
    // it is written out and freed before the process ends.
    gProfile = folder.isEmpty() ? new QWebEngineProfile(QCoreApplication::instance())
                                : new QWebEngineProfile(QStringLiteral("Tolvane"), QCoreApplication::instance());
    if (!folder.isEmpty()) {
        gProfile->setPersistentStoragePath(folder);
        gProfile->setCachePath(QDir(folder).filePath(QStringLiteral("Cache")));
        gProfile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    }
    QObject::connect(gProfile, &QObject::destroyed, [] { gProfile = nullptr; });
}

QWebEngineProfile *BrowserProfile()
{
    EnsureWebView2Loader();
    return gProfile;
}

// browser_storage_probe write|read <profile> [value]
// Opens a page of the browser profile of <profile>, writes the value into the
// page's local storage or prints what is stored there, then quits cleanly.
#include "uProfiles.h"
#include "uWebView2Init.h"

#include <QApplication>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc < 3)
        return 2;
    QApplication app(argc, argv);
    const QString mode = QString::fromLocal8Bit(argv[1]);
    SetCurrentProfileName(QString::fromLocal8Bit(argv[2]));
    const QString value = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();

    EnsureWebView2Loader();
    auto *page = new QWebEnginePage(BrowserProfile());
    int exitCode = 3;
    QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool ok) {
        if (!ok) {
            app.exit(4);
            return;
        }
        const QString script = mode == QLatin1String("write")
                                   ? QStringLiteral("localStorage.setItem('tolv-probe', %1); 'written'")
                                         .arg(QStringLiteral("'") + value + QStringLiteral("'"))
                                   : QStringLiteral("localStorage.getItem('tolv-probe') || ''");
        page->runJavaScript(script, [&](const QVariant &result) {
            std::printf("%s\n", result.toString().toUtf8().constData());
            std::fflush(stdout);
            exitCode = 0;
            // Give the storage a moment to be handed to the browser process.
            QTimer::singleShot(1500, &app, [&] { app.exit(exitCode); });
        });
    });
    page->setHtml(QStringLiteral("<html><body>probe</body></html>"), QUrl(QStringLiteral("https://probe.tolvane.test/")));
    QTimer::singleShot(60000, &app, [&] { app.exit(5); });
    const int rc = app.exec();
    delete page;
    delete BrowserProfile();
    return rc;
}

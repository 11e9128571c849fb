// Opening links outside the program: ignored links, refused schemes (logged),
// allowed ones handed to the desktop, and the warning for a dangerous link.

#include "QtTestApp.h"
#include "uAppSettings.h"
#include "uMessageBox.h"
#include "uUrlSafety.h"

#include <QApplication>
#include <QDesktopServices>
#include <QTimer>
#include <QUrl>

#include <ostream>

TOLV_QT_TEST_APPLICATION();

inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

// Stands in for the user's default browser and mail handler.
class TOpenedUrls : public QObject
{
    Q_OBJECT
public:
    QStringList Urls;
public Q_SLOTS:
    void Open(const QUrl &AUrl) { Urls.append(AUrl.toString()); }
};

namespace {

class UrlSafetyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *scheme : {"http", "https", "mailto", "file", "ftp", "javascript"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &FOpened, "Open");
        SetOpenUrlLog([this](const QString &ALine) { FLog.append(ALine); });
    }
    void TearDown() override
    {
        for (const char *scheme : {"http", "https", "mailto", "file", "ftp", "javascript"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        SetOpenUrlLog(nullptr);
        SetLinkDangerCheck(nullptr);
        AppSettings::CheckLinkSafetyEnabled.store(false);
    }

    TOpenedUrls FOpened;
    QStringList FLog;
};

TEST_F(UrlSafetyTest, SchemesDecideWhatOpens)
{
    const QString longRefused = QStringLiteral("file:///") + QString(300, QLatin1Char('a'));
    struct Case { QString Url; bool Opens; QString Log; };
    const Case cases[] = {
        {QString(), false, QString()},
        {QStringLiteral("about:blank"), false, QString()},
        {QStringLiteral("DATA:text/html,<b>x</b>"), false, QString()},
        {QStringLiteral("Cid:part1@x"), false, QString()},
        {QStringLiteral("javascript:alert(1)"), false,
         QStringLiteral("lien refuse (type d'adresse non autorise) : javascript:alert(1)")},
        {QStringLiteral("ftp://files.example/x"), false,
         QStringLiteral("lien refuse (type d'adresse non autorise) : ftp://files.example/x")},
        {longRefused, false, QStringLiteral("lien refuse (type d'adresse non autorise) : ") + longRefused.left(200)},
        {QStringLiteral("HTTPS://example.org/a?b=1"), true, QString()},
        {QStringLiteral("http://example.org/"), true, QString()},
        {QStringLiteral("mailto:a@example.org"), true, QString()},
    };
    for (const Case &c : cases) {
        FOpened.Urls.clear();
        FLog.clear();
        OpenUrlSafely(c.Url);
        EXPECT_EQ(FOpened.Urls.size(), c.Opens ? 1 : 0) << c.Url.toStdString();
        EXPECT_EQ(FLog.value(0), c.Log) << c.Url.toStdString();
    }
}

TEST_F(UrlSafetyTest, DangerousLinkOpensOnlyOnYes)
{
    SetLinkDangerCheck([](const QString &AUrl) { return AUrl.contains(QStringLiteral("evil")); });
    AppSettings::CheckLinkSafetyEnabled.store(true);
    struct Case { QString Url; int Answer; bool Opens; bool Asked; };
    const Case cases[] = {
        {QStringLiteral("https://evil.example/"), mrNo, false, true},
        {QStringLiteral("https://evil.example/"), mrYes, true, true},
        {QStringLiteral("https://good.example/"), mrNo, true, false},
    };
    for (const Case &c : cases) {
        FOpened.Urls.clear();
        bool asked = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<TfrmMessageBox *>(w); box && box->isVisible()) {
                    asked = true;
                    box->done(c.Answer);
                }
        });
        poll.start(20);
        OpenUrlSafely(c.Url);
        EXPECT_EQ(asked, c.Asked) << c.Url.toStdString();
        EXPECT_EQ(FOpened.Urls.size(), c.Opens ? 1 : 0) << c.Url.toStdString();
    }
    // Checking switched off: no question.
    AppSettings::CheckLinkSafetyEnabled.store(false);
    FOpened.Urls.clear();
    OpenUrlSafely(QStringLiteral("https://evil.example/"));
    EXPECT_EQ(FOpened.Urls.size(), 1);
}

} // namespace

#include "test_url_safety.moc"

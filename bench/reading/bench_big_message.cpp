// A big message and a big folder in the main window, against a private
// Dovecot: how long the window's event loop waits and how much memory the
// process (and the browser's helper processes) take.
//
// - Window: a small message opened in its own window (what any window costs
//   on this machine), then a 19 MB message (an HTML body of about 3 MB and a PDF attachment
//   of 15 MB, made here) opened from the list in its own window; printed:
//   the largest lateness of a 10 ms timer of the window's thread from the
//   click until the window shows its page, and the resident memory before,
//   at the peak and after the window is closed.
// - Pane: the same message shown in the reading pane, then a small one;
//   printed: lateness, memory before, at the peak and after leaving it.
// - Pages: twenty page turns in a folder of 10,000 messages
//   (BENCH_FOLDER_SIZE to change it), each turn with the next-page button;
//   printed: the SELECT commands sent for the twenty turns, the median turn
//   and the largest lateness.
//
// Run under a display (xvfb-run -a, or QT_QPA_PLATFORM=offscreen) with
// QTWEBENGINE_DISABLE_SANDBOX=1 as root.

#include "DovecotServer.h"
#include "TestEnv.h"
#include "TestPki.h"
#include "uAppSettings.h"
#include "uImapClient.h"
#include "uMailboxTypes.h"
#include "uMain.h"
#include "uMessageListView.h"
#include "uMessageView.h"
#include "uProfiles.h"
#include "uReadingPane.h"
#include "uReadingWindow.h"
#include "uReadingWindowOpen.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalBlocker>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

// The account whose mailboxes the server is seeded with.
const QString kUser = QStringLiteral("alice");
const QString kAddress = QStringLiteral("alice@example.org");
// The folder that receives the many small messages for the page-turn case.
const QString kBigFolder = QStringLiteral("Gros");

// ---- Memory -----------------------------------------------------------------

double RssMb(int APid)
{
    // The second field of statm is the resident size in pages. For example, 25,000 pages of 4096
    // bytes give 97.7 MB, counted in units of 1024 × 1024 bytes. The function returns 0 when the
    // file cannot be read or has fewer than two fields.
    QFile f(QStringLiteral("/proc/%1/statm").arg(APid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

double OwnRssMb()
{
    return RssMb(getpid());
}

// The browser's helper processes (renderers, GPU, zygote) below this one.
double HelpersRssMb()
{
    // Both maps come from a single scan of /proc: process id to parent id, and process id to name.
    QHash<int, int> parents;
    QHash<int, QByteArray> names;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const int pid = entry.toInt(&ok);
        // Entries of /proc that are not numbers are not processes and are skipped.
        if (!ok)
            continue;
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = f.readAll();
        // The name sits between parentheses. The last ')' is searched so that a name containing
        // ')' is still cut correctly.
        const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        names.insert(pid, stat.mid(open + 1, close - open - 1));
        // After ") " come the state field and then the parent id, so rest[1] is the parent.
        const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
        if (rest.size() > 1)
            parents.insert(pid, rest[1].toInt());
    }
    const int self = getpid();
    double total = 0;
    for (auto it = names.constBegin(); it != names.constEnd(); ++it) {
        if (!it.value().startsWith("QtWebEngine"))
            continue;
        // Walks up the parent chain and counts the process once this process is found among its
        // ancestors. The walk stops at process 1, or at 0, which value() returns for an unknown
        // process. Helpers of other programs are therefore excluded.
        for (int p = parents.value(it.key()); p > 1; p = parents.value(p)) {
            if (p == self) {
                total += RssMb(it.key());
                break;
            }
        }
    }
    return total;
}

// ---- The window's thread ----------------------------------------------------

// A 10 ms timer of the window's thread: the largest delay of a tick past its
// time. The memory is sampled on a thread of its own (reading /proc takes
// time that the window's thread must not spend).
class TLatencyProbe
{
public:
    // The probe ticks every 10 ms on a precise timer. Each tick records how far it came after its
    // due time. For example, ticks at 0 and 35 ms show a lateness of 25 ms.
    TLatencyProbe()
    {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            const qint64 now = FClock.nsecsElapsed();
            // An early tick gives a negative value, which never lowers the maximum because the
            // maximum restarts at 0 in Start.
            FMaxLateNs = std::max(FMaxLateNs, now - FLast - 10'000'000);
            FLast = now;
        });
    }
    // Joins the sampler thread, so it cannot outlive the object its loop captures.
    ~TLatencyProbe() { StopSampling(); }
    // Start and Stop are used in pairs. Start resets the figures, starts the sampler, and only
    // then starts the clock, with FLast at 0, so the first tick's lateness is measured from this
    // moment.
    void Start()
    {
        FMaxLateNs = 0;
        FPeakKb = FHelpersPeakKb = 0;
        FSampling = true;
        FSampler = std::thread([this] {
            // Samples about every 20 ms until StopSampling clears the flag.
            while (FSampling) {
                Sample();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        FClock.start();
        FLast = 0;
        FTimer.start();
    }
    void Stop()
    {
        // A wait that ran until now without a tick counts too.
        FMaxLateNs = std::max(FMaxLateNs, FClock.nsecsElapsed() - FLast - 10'000'000);
        FTimer.stop();
        StopSampling();
        // One last sample, taken after the thread has been joined, catches the memory at the
        // moment of stopping.
        Sample();
    }
    double MaxLateMs() const { return double(FMaxLateNs) / 1e6; }
    // Peaks are kept in KB, so dividing by 1024 gives MB.
    double PeakMb() const { return double(FPeakKb) / 1024.0; }
    double HelpersPeakMb() const { return double(FHelpersPeakKb) / 1024.0; }

private:
    // After the flag is cleared, the loop ends within about one 20 ms sleep. The joinable check
    // makes a second call harmless, as when the destructor follows Stop.
    void StopSampling()
    {
        FSampling = false;
        if (FSampler.joinable())
            FSampler.join();
    }
    void Sample()
    {
        // MB are turned into whole KB so the peaks fit atomic integers shared between the two
        // threads.
        const qint64 own = qint64(OwnRssMb() * 1024), helpers = qint64(HelpersRssMb() * 1024);
        FPeakKb = std::max<qint64>(FPeakKb, own);
        FHelpersPeakKb = std::max<qint64>(FHelpersPeakKb, helpers);
    }
    QTimer FTimer;
    QElapsedTimer FClock;
    // Read and written only on the window's thread, by the timer's handler, Start and Stop.
    qint64 FLast = 0, FMaxLateNs = 0;
    // Shared with the sampler thread, so these are atomic.
    std::atomic<bool> FSampling{false};
    std::atomic<qint64> FPeakKb{0}, FHelpersPeakKb{0};
    std::thread FSampler;
};

// Runs the event loop in 5 ms slices until the condition holds, returning false once the timeout
// (180 s by default) has expired. One slice runs before the first check, so an event posted just
// before, such as a zero-delay click, runs at once.
bool WaitUntil(const std::function<bool()> &ACondition, int ATimeoutMs = 180000)
{
    QDeadlineTimer deadline(ATimeoutMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    while (!ACondition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The 1 ms sleep keeps the loop from spinning between slices.
        QThread::msleep(1);
    }
    return true;
}

// Runs the event loop for AMs whatever happens, so work still pending from earlier steps can
// finish.
void Settle(int AMs)
{
    QDeadlineTimer deadline(AMs);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

// ---- Messages ---------------------------------------------------------------

QByteArray Folded(const QByteArray &ABase64)
{
    // Splits the text into lines of 76 characters, each ending in CRLF, including a shorter last
    // line. The reserve adds 2 bytes per 76 characters (size / 38), plus 2 for the last line. For
    // example, 152 characters become two lines of 156 bytes, with 158 reserved.
    QByteArray out;
    out.reserve(ABase64.size() + ABase64.size() / 38 + 2);
    for (qsizetype i = 0; i < ABase64.size(); i += 76)
        out += ABase64.mid(i, 76) + "\r\n";
    return out;
}

// About 19 MB: an HTML body of about 3 MB and a PDF attachment of 15 MB of
// incompressible bytes, as an ordinary business mail carries them.
QByteArray BigMessage()
{
    QByteArray html = "<html><body><h1>Rapport annuel</h1>";
    // Numbered paragraphs are added until the HTML reaches 3 MiB.
    for (int n = 0; html.size() < 3 * 1024 * 1024; ++n)
        html += "<p>Paragraphe " + QByteArray::number(n)
                + " : le chiffre d'affaires du trimestre progresse, les commandes suivent et les livraisons "
                  "restent dans les délais annoncés aux clients.</p>\n";
    html += "</body></html>";
    QByteArray pdf("%PDF-1.4\n");
    // Resizing to 15 MiB keeps the header at the start.
    pdf.resize(15 * 1024 * 1024);
    QRandomGenerator random(42);
    // The fixed seed fills the rest from offset 12 in 32-bit words. 15 MiB less 12 is 15,728,628
    // bytes, exactly 3,932,157 words.
    random.fillRange(reinterpret_cast<quint32 *>(pdf.data() + 12), (pdf.size() - 12) / 4);
    // Both parts are Base64, the HTML included, so showing the message means decoding about 23 MB
    // of Base64 text.
    return "From: Bruno Leclerc <bruno@example.org>\r\nTo: alice@example.org\r\nSubject: Rapport annuel\r\n"
           "Date: Tue, 1 Dec 2026 10:00:00 +0100\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
           "--b1\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
           + Folded(html.toBase64())
           + "--b1\r\nContent-Type: application/pdf; name=\"rapport.pdf\"\r\n"
             "Content-Disposition: attachment; filename=\"rapport.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
           + Folded(pdf.toBase64()) + "--b1--\r\n";
}

QByteArray SmallMessage(int AN)
{
    // The subject is "Message N", which LineOfSubject matches. The minute field is N modulo 60,
    // zero-padded to two digits: N 7 gives 07, and N 125 gives 05.
    return QStringLiteral("From: Bob <bob@example.org>\r\nTo: alice@example.org\r\nSubject: Message %1\r\n"
                          "Date: Tue, 1 Dec 2026 09:%2:00 +0100\r\nMIME-Version: 1.0\r\n"
                          "Content-Type: text/plain; charset=utf-8\r\n\r\nBonjour %1.\r\n")
        .arg(AN)
        .arg(AN % 60, 2, 10, QLatin1Char('0'))
        .toUtf8();
}

// ---- The scene --------------------------------------------------------------

class TBenchMain : public TfrmMain
{
public:
    using TfrmMain::TfrmMain;
};

// Members are built in declaration order and destroyed in reverse, so the window goes before the
// server, trust store and data home it uses.
struct TScene
{
    testenv::ScopedDataHome Home;
    TestPki::ScopedTrust Trust;
    DovecotServer Imap;
    std::unique_ptr<TBenchMain> Window;
    TMailboxEntry *Entry = nullptr;
    int FolderSize = 10000;

    TScene()
    {
        SetCurrentProfileName(QStringLiteral("Banc"));
        AppSettings::ResetToDefaults();
        // Only a positive value of BENCH_FOLDER_SIZE replaces the default of 10,000.
        if (const int n = qEnvironmentVariableIntValue("BENCH_FOLDER_SIZE"); n > 0)
            FolderSize = n;
        // The inbox holds a small message already read and the big one unread.
        Imap.Seed(kUser, QStringLiteral("INBOX"), SmallMessage(1), {QStringLiteral("\\Seen")});
        Imap.Seed(kUser, QStringLiteral("INBOX"), BigMessage(), {});
        QList<QByteArray> many;
        many.reserve(FolderSize);
        for (int n = 1; n <= FolderSize; ++n)
            many << SmallMessage(n);
        Imap.SeedMany(kUser, kBigFolder, many);

        TMainServices services;
        services.CreateReadingPane = CreateProgramReadingPane;
        services.IsSecurityCheckLockedOut = [] { return false; };
        // The callback is installed before the window exists and reads the window through this
        // pointer, which is filled just after construction. The QPointer turns null once the
        // window is destroyed, and the callback then returns null.
        auto main = std::make_shared<QPointer<TfrmMain>>();
        InstallReadingWindows(services, [main] { return main->data(); });
        // The services are moved into the window and not used here afterwards.
        Window = std::make_unique<TBenchMain>(std::move(services));
        *main = Window.get();
        Window->resize(1400, 900);
        Window->show();

        TImapAccountConfig a;
        a.EmailAddress = kAddress;
        a.Login = kUser;
        a.Password = Imap.PasswordOf(kUser);
        a.ImapHost = Imap.Host();
        a.ImapPort = Imap.ImapsPort();
        a.ImapUseTls = true;
        a.AuthType = QStringLiteral("password");
        auto entry = std::make_unique<TMailboxEntry>();
        entry->Email = kAddress;
        entry->TenantName = QStringLiteral("IMAP");
        entry->ImapAccount = a;
        entry->ImapClient = std::make_unique<TImapClient>(a.ImapHost, quint16(a.ImapPort), true, false, a.Login,
                                                          a.Password);
        // Entry stays valid while the window's mailbox list owns the object.
        Entry = entry.get();
        Window->SharedState().FMailboxes.push_back(std::move(entry));
        auto *node = new QTreeWidgetItem(QStringList{kAddress});
        // The tree node carries the entry's address as an integer in this role.
        node->setData(0, TfrmMain::kNodeEntryRole, QVariant::fromValue(quintptr(Entry)));
        {
            // The tree's signals are blocked while the node is added and made current, so no
            // handler reacts; folders are opened through OpenFolder instead.
            const QSignalBlocker quiet(Window->tvMailboxes);
            Window->tvMailboxes->addTopLevelItem(node);
            Window->tvMailboxes->setCurrentItem(node);
        }
        Settle(500);
    }

    TMainState &S() { return Window->SharedState(); }

    // Opens a folder as a click in the folder tree would.
    bool OpenFolder(const QString &AFolder)
    {
        // The counter is raised only for the duration of the call.
        ++S().FImapAsyncNav;
        Window->LoadImapFolder(AFolder, AFolder);
        --S().FImapAsyncNav;
        // Succeeds once loading is over, the current folder is this one (its id is its name here)
        // and its page has rows; it fails after the WaitUntil timeout.
        return WaitUntil([&] {
            return !Entry->ImapLoading && S().FCurrentFolderId == AFolder && !S().FCurrentPageRows.isEmpty();
        });
    }

    // Returns the first line with that subject, or -1 if there is none.
    int LineOfSubject(const QString &ASubject) const
    {
        const TMessageListModel *model = Window->lvMessages->Model();
        for (int i = 0; i < model->LineCount(); ++i)
            if (model->RowAt(i).Subject == ASubject)
                return i;
        return -1;
    }
    QString MsgIdOfLine(int ALine) const { return Window->lvMessages->Model()->RowAt(ALine).MsgId; }

    // With AQuiet, the selection model's signals are blocked, so the line becomes selected without
    // notifying anything: the open button then targets it while the pane keeps its message.
    // Otherwise the current index is set and selected with signals flowing, as a click would.
    void SelectLine(int ALine, bool AQuiet)
    {
        QItemSelectionModel *model = Window->lvMessages->selectionModel();
        const QModelIndex index = Window->lvMessages->Model()->index(ALine, 0);
        if (AQuiet) {
            const QSignalBlocker quiet(model);
            model->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            model->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        } else {
            Window->lvMessages->setCurrentIndex(index);
            model->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
    }

    TMessageView &PaneView() { return *static_cast<TReadingPane &>(Window->ReadingPane()).WVBrowser3; }
    // The pane shows that message: prepared, and its page loaded.
    bool PaneShows(const QString &AMsgId)
    {
        const TReadingPane &pane = static_cast<TReadingPane &>(Window->ReadingPane());
        // All three must hold: the pane's last preview is this message, no preview is pending and
        // the page has loaded.
        return pane.FLastPreviewMsgId == AMsgId && !pane.PreviewPending() && PaneView().PageLoaded();
    }

    // Returns the first visible message window among the top-level widgets, or null if none is
    // shown.
    static TfrmMailDetail *OpenWindow()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *detail = qobject_cast<TfrmMailDetail *>(w); detail && detail->isVisible())
                return detail;
        return nullptr;
    }

    // SELECT commands sent on both connections of the account.
    int SelectsSent() const
    {
        int n = 0;
        // An absent connection counts nothing. Only lines with both markers count. The logs keep
        // growing, so callers subtract an earlier count.
        const auto count = [&n](const TImapClient *AClient) {
            if (!AClient)
                return;
            for (const QString &line : AClient->DebugLog())
                if (line.contains(QLatin1String("  IMAP > ")) && line.contains(QLatin1String(" SELECT ")))
                    ++n;
        };
        count(Entry->ImapClient.get());
        count(Entry->ImapSpare.Get().get());
        return n;
    }
};

// Built on first use and kept across the benchmarks, so the server and window are set up once.
std::unique_ptr<TScene> gScene;

TScene &Scene()
{
    if (!gScene)
        gScene = std::make_unique<TScene>();
    return *gScene;
}

// Records the figures as counters and prints them with the growth from the before values. The
// flush keeps this line in order with the library's output.
void Report(benchmark::State &AState, const char *AWhat, const TLatencyProbe &AProbe, double ABefore, double AAfter,
            double AHelpersBefore)
{
    AState.counters["max_late_ms"] = AProbe.MaxLateMs();
    AState.counters["rss_before_mb"] = ABefore;
    AState.counters["rss_peak_mb"] = AProbe.PeakMb();
    AState.counters["rss_after_mb"] = AAfter;
    AState.counters["helpers_peak_mb"] = AProbe.HelpersPeakMb();
    std::printf("%s: event loop late by %.0f ms at most; main process %.0f MB before, %.0f MB at the peak (+%.0f), "
                "%.0f MB after (+%.0f); browser helpers %.0f MB before, %.0f MB at the peak\n",
                AWhat, AProbe.MaxLateMs(), ABefore, AProbe.PeakMb(), AProbe.PeakMb() - ABefore, AAfter,
                AAfter - ABefore, AHelpersBefore, AProbe.HelpersPeakMb());
    std::fflush(stdout);
}

// The pane shows the small message, settled: the state each case starts from.
bool ShowSmallInPane(TScene &AScene)
{
    // "Message 1" here is the small inbox message; without it the case cannot start.
    const int small = AScene.LineOfSubject(QStringLiteral("Message 1"));
    if (small < 0)
        return false;
    AScene.SelectLine(small, false);
    return WaitUntil([&] { return AScene.PaneShows(AScene.MsgIdOfLine(small)); });
}

void OpenMessageWindow(benchmark::State &AState, const QString &ASubject, const char *AWhat)
{
    TScene &scene = Scene();
    for (auto _ : AState) {
        // Each iteration starts from the inbox with the small message shown in the pane.
        if (!scene.OpenFolder(QStringLiteral("INBOX")) || !ShowSmallInPane(scene)) {
            AState.SkipWithError("the inbox did not load");
            return;
        }
        // Two seconds let earlier loading finish before memory is read and the probe starts.
        Settle(2000);
        // A quiet selection: the pane keeps the small message while the open button now targets
        // this one.
        scene.SelectLine(scene.LineOfSubject(ASubject), true);
        const double before = OwnRssMb(), helpersBefore = HelpersRssMb();
        TLatencyProbe probe;
        probe.Start();
        QElapsedTimer clock;
        clock.start();
        // Posted with no delay, the click runs inside WaitUntil's event processing after the probe
        // has started, so the click's own work counts in the lateness.
        QTimer::singleShot(0, scene.Window->btnOpen, &QToolButton::click);
        const bool shown = WaitUntil([] {
            TfrmMailDetail *w = TScene::OpenWindow();
            return w && w->WVBrowser1->PageLoaded();
        });
        const qint64 openMs = clock.elapsed();
        // The 1.5 s before stopping the probe make work done after the page loads count in the
        // peak and the lateness.
        Settle(1500);
        probe.Stop();
        if (!shown) {
            AState.SkipWithError("the window did not show the message");
            return;
        }
        // The window is deleted, then 3 s pass before the after memory is read.
        delete TScene::OpenWindow();
        Settle(3000);
        AState.counters["open_ms"] = double(openMs);
        std::printf("window shown with its page after %lld ms\n", static_cast<long long>(openMs));
        Report(AState, AWhat, probe, before, OwnRssMb(), helpersBefore);
    }
}

// The floor on this machine: the window of a small message.
void BM_OpenSmallMessageWindow(benchmark::State &AState)
{
    OpenMessageWindow(AState, QStringLiteral("Message 1"), "message window of a small message");
}

void BM_OpenBigMessageWindow(benchmark::State &AState)
{
    OpenMessageWindow(AState, QStringLiteral("Rapport annuel"), "message window");
}

void BM_ShowBigMessageInPane(benchmark::State &AState)
{
    TScene &scene = Scene();
    for (auto _ : AState) {
        if (!scene.OpenFolder(QStringLiteral("INBOX")) || !ShowSmallInPane(scene)) {
            AState.SkipWithError("the inbox did not load");
            return;
        }
        Settle(2000);
        const double before = OwnRssMb(), helpersBefore = HelpersRssMb();
        const int big = scene.LineOfSubject(QStringLiteral("Rapport annuel"));
        TLatencyProbe probe;
        probe.Start();
        QElapsedTimer clock;
        clock.start();
        // A normal selection posted to the event loop, so the pane reacts as it would to a click,
        // within the probe.
        QTimer::singleShot(0, scene.Window.get(), [&scene, big] { scene.SelectLine(big, false); });
        const bool shown = WaitUntil([&] { return scene.PaneShows(scene.MsgIdOfLine(big)); });
        const qint64 showMs = clock.elapsed();
        Settle(1500);
        // Going back to the small message happens inside the probe, so the peak and the lateness
        // cover leaving the big message too.
        if (!shown || !ShowSmallInPane(scene)) {
            AState.SkipWithError("the pane did not show the messages");
            return;
        }
        Settle(3000);
        // Here the probe stops only after the 3 s settle, so that period counts as well.
        probe.Stop();
        AState.counters["show_ms"] = double(showMs);
        std::printf("pane shown after %lld ms\n", static_cast<long long>(showMs));
        Report(AState, "reading pane, then a small message", probe, before, OwnRssMb(), helpersBefore);
    }
}

void BM_TwentyPageTurns(benchmark::State &AState)
{
    TScene &scene = Scene();
    for (auto _ : AState) {
        if (!scene.OpenFolder(kBigFolder)) {
            AState.SkipWithError("the folder did not load");
            return;
        }
        Settle(500);
        const int selectsBefore = scene.SelectsSent();
        TLatencyProbe probe;
        probe.Start();
        QList<qint64> turns;
        // Starting from page 1, pages 2 to 21 make twenty turns.
        for (int page = 2; page <= 21; ++page) {
            QElapsedTimer clock;
            clock.start();
            QTimer::singleShot(0, scene.Window->btnNextPage, &QPushButton::click);
            // A turn is done once the current page is the expected one and loading has finished.
            if (!WaitUntil([&] { return scene.S().FCurrentPage == page && !scene.Entry->ImapLoading; })) {
                AState.SkipWithError("a page did not load");
                return;
            }
            turns << clock.nsecsElapsed();
        }
        probe.Stop();
        std::sort(turns.begin(), turns.end());
        // Of 20 sorted durations, index 10 is the upper of the two middle ones.
        const double medianMs = double(turns[turns.size() / 2]) / 1e6;
        const int selects = scene.SelectsSent() - selectsBefore;
        AState.counters["selects"] = selects;
        AState.counters["median_turn_ms"] = medianMs;
        AState.counters["max_late_ms"] = probe.MaxLateMs();
        std::printf("twenty page turns in a folder of %d messages: %d SELECT command(s), median turn %.1f ms, "
                    "event loop late by %.0f ms at most\n",
                    scene.FolderSize, selects, medianMs, probe.MaxLateMs());
        std::fflush(stdout);
    }
}

} // namespace

// Each case runs exactly once, on the shared scene.
BENCHMARK(BM_OpenSmallMessageWindow)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpenBigMessageWindow)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ShowBigMessageInPane)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TwentyPageTurns)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    // Called before the application object is created.
    RegisterMailScheme();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The window and its browser go before the application object.
    gScene.reset();
    return 0;
}

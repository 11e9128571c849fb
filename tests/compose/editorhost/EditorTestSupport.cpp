/*
 * Prepares the browser tests of the editor page. A static object registers the editor URL scheme
 * during static initialisation. A GoogleTest global environment gives the whole binary one scoped
 * data home with the profile "Test". The editortest helpers turn the host's asynchronous calls
 * into waiting calls by running the Qt event loop through QTest until a callback has come or a
 * timeout passes. EditorPageTest keeps each host with its window in FSlots, and TearDown frees the
 * hosts before the windows.
 */
#include "EditorTestSupport.h"

#include "QtTestApp.h"
#include "TestEnv.h"
#include "uProfiles.h"

#include "EditorScheme.h"

namespace {

// Before the application object, like the program's start-up.
struct TRegisterScheme
{
    // Runs while gRegisterScheme is initialised at program start, so the scheme is registered
    // before the application object is made.
    TRegisterScheme()
    {
        editortest::RegisterEditorScheme();
    }
} gRegisterScheme;

// One data root and profile for the whole binary: the browser's profile is
// made once per process in the first profile's folder.
class TProfileEnvironment : public ::testing::Environment
{
public:
    // The data home is set up before the profile name, so the profile's folders are made under the
    // temporary home. TearDown undoes the two steps in reverse order.
    void SetUp() override
    {
        FHome = std::make_unique<testenv::ScopedDataHome>();
        SetCurrentProfileName(QStringLiteral("Test"));
    }
    void TearDown() override
    {
        SetCurrentProfileName(QString());
        FHome.reset();
    }

private:
    // Held by pointer so that the home is created in SetUp, not during static initialisation.
    std::unique_ptr<testenv::ScopedDataHome> FHome;
};

} // namespace

TOLV_QT_TEST_APPLICATION();
// GoogleTest owns the environment it is given; the variable exists only to make the registration
// run at start-up.
[[maybe_unused]] static ::testing::Environment *const gProfileEnvironment =
    ::testing::AddGlobalTestEnvironment(new TProfileEnvironment);

namespace editortest {

// The state is shared and captured by value, so an answer that comes after return still writes
// into live memory. After the first answer, or after the 30-second default timeout, a further 100
// ms lets a repeated callback raise Count. With no answer at all, a default-constructed
// TPreparedHtml is returned.
TPreparedHtml Prepare(TEditorHost &host, int *calls)
{
    struct TState
    {
        TPreparedHtml Prepared;
        int Count = 0;
    };
    const auto state = std::make_shared<TState>(); // a late answer finds it still there
    PrepareHtmlForSendAsync(host, [state](const TPreparedHtml &p) {
        state->Prepared = p;
        ++state->Count;
    });
    WaitFor([&] { return state->Count > 0; });
    QTest::qWait(100);
    if (calls)
        *calls = state->Count;
    return state->Prepared;
}

// Returns false when the condition is still false at the timeout; events are processed while
// waiting.
bool WaitFor(const std::function<bool()> &condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

bool WaitReady(TEditorHost &host, int timeoutMs)
{
    return WaitFor([&] { return host.Ready(); }, timeoutMs);
}

// When no answer comes within 30 s, the result is "" and *success is false, the initial values.
QString Js(TEditorHost &host, const QString &script, bool *success)
{
    bool done = false;
    QString result;
    bool ok = false;
    host.ExecJS(script, [&](const QString &r, bool s) {
        done = true;
        result = r;
        ok = s;
    });
    WaitFor([&] { return done; }, 30000);
    if (success)
        *success = ok;
    return result;
}

// The Base64 is placed inside single quotes in the script, which is possible because the Base64
// alphabet has no quote character. The drop goes to the body's first paragraph, so the body must
// contain one.
QString DropScript(const char *pngBase64)
{
    return QStringLiteral(
               "(function(){var ed=hugerte.activeEditor;"
               "var bin=atob('%1'), bytes=new Uint8Array(bin.length);"
               "for(var i=0;i<bin.length;i++) bytes[i]=bin.charCodeAt(i);"
               "var dt=new DataTransfer();"
               "dt.items.add(new File([bytes],'photo.PNG',{type:'image/png'}));"
               "dt.items.add(new File(['Bonjour\\n'],'notes.txt',{type:'text/plain'}));"
               "var ev=new DragEvent('drop',{dataTransfer:dt,bubbles:true,cancelable:true});"
               "ed.getBody().querySelector('p').dispatchEvent(ev); return ev.defaultPrevented;})()")
        .arg(QString::fromLatin1(pngBase64));
}

// The short wait lets queued events from the freed hosts run before the next test starts.
void EditorPageTest::TearDown()
{
    // Hosts first, then their windows, as a form's close handler does.
    for (TSlot &slot : FSlots)
        slot.Host.reset();
    FSlots.clear();
    QTest::qWait(50);
}

// The host lives on the heap, so the reference returned stays valid when later slots make FSlots
// grow and move.
TEditorHost &EditorPageTest::NewHost(const QString &hostName)
{
    TSlot slot;
    slot.Window = std::make_unique<QWidget>();
    slot.Window->resize(900, 600);
    slot.Window->show();
    slot.Host = std::make_unique<TEditorHost>(slot.Window.get(), hostName);
    FSlots.push_back(std::move(slot));
    return *FSlots.back().Host;
}

// The log lines are collected only while waiting and shown if the page never becomes ready. The
// handler is removed before returning because it refers to the local list.
TEditorHost &EditorPageTest::OpenEditor(const QString &hostName)
{
    TEditorHost &host = NewHost(hostName);
    QStringList logs;
    host.SetOnLog([&logs](const QString &line) { logs << line; });
    host.Initialize();
    EXPECT_TRUE(WaitReady(host)) << logs.join('\n').toStdString();
    host.SetOnLog({});
    return host;
}

// Frees only the host; the slot and window stay until TearDown, where resetting the already empty
// pointer does nothing.
void EditorPageTest::CloseEditor(TEditorHost &host)
{
    for (TSlot &slot : FSlots) {
        if (slot.Host.get() == &host)
            slot.Host.reset();
    }
}

} // namespace editortest

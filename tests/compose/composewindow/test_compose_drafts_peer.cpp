// A JMAP compose window against a real Cyrus server: the quiet save on the
// third changed tick with its caption, "Enregistrer" replacing the draft
// rather than adding one, and cancelling leaving the draft on the server.

#include "CyrusComposeTest.h"
#include "uEditorHost.h"
#include "uJmapImapAdapter.h"

#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>

using namespace composetest;

namespace {

class ComposeDraftsPeerTest : public CyrusComposeTest
{
protected:
    void SetUp() override
    {
        CyrusComposeTest::SetUp();
        StartCyrus();
    }
    int DraftCount()
    {
        return int(Adapter().SelectFolder(QStringLiteral("Drafts")).ExistsCount);
    }
    void Tick(TfrmCompose &AWindow)
    {
        bool done = false;
        AWindow.DraftAutosaveTimerTimer([&] { done = true; });
        ASSERT_TRUE(WaitFor([&] { return done; }, 10000));
    }
};

} // namespace

TEST_F(ComposeDraftsPeerTest, QuietSaveOnTheThirdChangedTickAndOneDraftPerWindow)
{
    TfrmCompose *w = Open(ImapArgs(Jmap));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(WaitFor([&] { return w->BodyLoaded(); }, 120000));

    Tick(*w); // the reference: nothing saved
    w->edtSubject->setText(QStringLiteral("Brouillon discret"));
    w->edtTo->setText(QStringLiteral("bob@example.org"));
    Tick(*w);
    Tick(*w);
    EXPECT_FALSE(w->JmapDraftSaving());
    EXPECT_EQ(DraftCount(), 0);
    Tick(*w); // the third changed tick
    ASSERT_TRUE(WaitFor([&] { return !w->JmapDraftSaving() && !w->ServerDraftId().isEmpty(); }));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Nouveau message - brouillon enregistré à \\d\\d:\\d\\d$"))
                    .match(w->windowTitle())
                    .hasMatch())
        << w->windowTitle().toStdString();
    EXPECT_EQ(DraftCount(), 1);
    EXPECT_TRUE(Dialogs.Asked().empty());

    // "Enregistrer" twice replaces the draft each time.
    for (int i = 0; i < 2; ++i) {
        const QString before = w->ServerDraftId();
        w->btnSaveDraftClick();
        ASSERT_TRUE(WaitFor([&] { return !w->JmapDraftSaving(); }));
        EXPECT_NE(w->ServerDraftId(), before);
    }
    EXPECT_EQ(DraftCount(), 1);

    // Cancelling keeps the draft on the server and removes the local file.
    const QString file = w->LocalDraftFilePath();
    EXPECT_TRUE(QFile::exists(file));
    w->close();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(DraftCount(), 1);
    EXPECT_TRUE(Dialogs.Asked().empty());
}

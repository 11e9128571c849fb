/*
 * Tests the App settings section. LoadAppSettings reads each option into its AppSettings variable,
 * replaces out-of-range or malformed values with defaults and writes missing options back;
 * SaveAppSettings updates the same rows. Also covered are the protected Safe Browsing key, the
 * https rule for server addresses, per-mailbox options and the semicolon-separated list format.
 * SetUp restores defaults and server URLs, and Store writes raw text the way a user editing the
 * file would.
 */
#include "ProfileTest.h"
#include "uAppInfo.h"
#include "uAppSettings.h"
#include "uCrypto.h"

using namespace AppSettings;

namespace {

class AppSettingsTest : public ProfileTest
{
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        ResetToDefaults();
        ResetServerUrls();
    }
    static void Store(const QString &key, const QString &value) { WriteSetting("App", key, value); }
};

TEST_F(AppSettingsTest, FirstStartStoresEveryOptionWithItsDefault)
{
    LoadAppSettings();
    const QStringList rows = SectionRows("App");
    // A first load leaves 48 rows in a fixed order, from AllowExternalContent to
    // ShowMessagePreviewLinesImap.
    EXPECT_EQ(rows.size(), 48);
    for (const char *expected :
         {"AllowExternalContent=False", "ConfirmBulkActions=True", "BulkActionThreshold=10", "MessagesPageSize=25",
          "UnreadCheckIntervalSec=60", "MessagesVisibleColumns=Expediteur;Sujet;Date;Categories",
          "ContactsVisibleColumns=Nom;Email;Telephone", "ActionLogRetentionDays=180", "WindowMaximized=True",
          "ShowMessagePreviewLinesImap=False", "SafeBrowsingApiKey=", "DefaultMailbox="})
        EXPECT_TRUE(rows.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_TRUE(rows.contains("AuthUploadServerUrl=" + kBuiltInAuthUploadServerUrl));
    EXPECT_EQ(rows.first(), "AllowExternalContent=False");
    EXPECT_EQ(rows.last(), "ShowMessagePreviewLinesImap=False");
}

struct IntCase {
    const char *Key;
    const char *Stored;
    std::atomic<int> *Var;
    int Expected;
};

TEST_F(AppSettingsTest, IntegersOutOfRangeOrNotNumbersTakeTheirDefault)
{
    // Each option has its own range: 0 and 101 fall outside MessagesPageSize's, while 100 is
    // inside, and empty or non-numeric text also falls back. BulkActionThreshold and WindowLeft
    // keep negative values as stored.
    const IntCase cases[] = {
        {"MessagesPageSize", "0", &MessagesPageSize, 25},
        {"MessagesPageSize", "101", &MessagesPageSize, 25},
        {"MessagesPageSize", "vingt", &MessagesPageSize, 25},
        {"MessagesPageSize", "", &MessagesPageSize, 25},
        {"MessagesPageSize", "100", &MessagesPageSize, 100},
        {"DeleteConfirmThreshold", "0", &DeleteConfirmThreshold, 1},
        {"DeleteConfirmThreshold", "11", &DeleteConfirmThreshold, 1},
        {"DeleteConfirmThreshold", "10", &DeleteConfirmThreshold, 10},
        {"UnreadCheckIntervalSec", "10", &UnreadCheckIntervalSec, 60},
        {"UnreadCheckIntervalSec", "300", &UnreadCheckIntervalSec, 300},
        {"ActionLogRetentionDays", "5", &ActionLogRetentionDays, 180},
        {"LargeAttachmentThresholdMB", "2500", &LargeAttachmentThresholdMB, 0},
        {"CalReminderLookbackDays", "0", &CalReminderLookbackDays, 0},
        {"Splitter1Pos", "49", &Splitter1Pos, 220},
        {"Splitter1Pos", "5000", &Splitter1Pos, 5000},
        {"BulkActionThreshold", "-3", &BulkActionThreshold, -3},
        {"WindowLeft", "-1920", &WindowLeft, -1920},
    };
    for (const IntCase &c : cases) {
        // Starting each case from defaults means only the one stored key differs from them.
        ResetToDefaults();
        Store(c.Key, c.Stored);
        LoadAppSettings();
        EXPECT_EQ(c.Var->load(), c.Expected) << c.Key << "=" << c.Stored;
    }
}

TEST_F(AppSettingsTest, BooleansReadTrueOnlyForTrueInAnyCaseOrOne)
{
    const struct {
        const char *Stored;
        bool Expected;
    } cases[] = {{"True", true}, {"TRUE", true}, {"true", true}, {"1", true}, {"yes", false},
                 {"-1", false},  {"False", false}, {"", false}, {" True", false}, {"Vrai", false}};
    for (const auto &c : cases) {
        Store("ShowLogs", c.Stored);
        LoadAppSettings();
        EXPECT_EQ(ShowLogs.load(), c.Expected) << c.Stored;
    }
}

TEST_F(AppSettingsTest, SmallWindowSizeResetsBothAndBlankColumnsTakeDefaults)
{
    // A width that is too small resets both dimensions to 0, although a height of 600 alone would
    // be kept.
    Store("WindowWidth", "150");
    Store("WindowHeight", "600");
    // A value that is blank once trimmed takes the default, while a short non-blank list is kept.
    Store("MessagesVisibleColumns", "   ");
    Store("ContactsVisibleColumns", "Nom");
    LoadAppSettings();
    EXPECT_EQ(WindowWidth.load(), 0);
    EXPECT_EQ(WindowHeight.load(), 0);
    EXPECT_EQ(MessagesVisibleColumns.Get(), "Expediteur;Sujet;Date;Categories");
    EXPECT_EQ(ContactsVisibleColumns.Get(), "Nom");

    Store("WindowWidth", "1024");
    Store("WindowHeight", "700");
    LoadAppSettings();
    EXPECT_EQ(WindowWidth.load(), 1024);
    EXPECT_EQ(WindowHeight.load(), 700);
}

TEST_F(AppSettingsTest, MissingImapPreviewOptionFollowsTheGeneralOne)
{
    // With no Imap row, the Imap option copies the general one, and that value is written back.
    Store("ShowMessagePreviewLines", "True");
    LoadAppSettings();
    EXPECT_TRUE(ShowMessagePreviewLinesImap.load());
    EXPECT_TRUE(SectionRows("App").contains("ShowMessagePreviewLinesImap=True"));

    Store("ShowMessagePreviewLinesImap", "False");
    LoadAppSettings();
    EXPECT_FALSE(ShowMessagePreviewLinesImap.load());
}

TEST_F(AppSettingsTest, SaveWritesEveryChangeAndLoadReadsItBack)
{
    LoadAppSettings();
    MessagesPageSize.store(50);
    DefaultMailbox.Set("alice@exemple.fr");
    AllowExternalContent.store(true);
    SaveAppSettings();
    ResetToDefaults();
    LoadAppSettings();
    EXPECT_EQ(MessagesPageSize.load(), 50);
    EXPECT_EQ(DefaultMailbox.Get(), "alice@exemple.fr");
    EXPECT_TRUE(AllowExternalContent.load());
    EXPECT_EQ(SectionRows("App").size(), 48) << "a save updates rows, it does not add any";
}

TEST_F(AppSettingsTest, SafeBrowsingKeyIsStoredProtected)
{
    LoadAppSettings();
    // After saving, the stored text differs from the key and UnprotectString recovers it. Loading
    // then unprotects it again, replacing the value cleared in memory.
    SafeBrowsingApiKey.Set("AIza-clé-secrète");
    SaveAppSettings();
    const QString stored = ReadSetting("App", "SafeBrowsingApiKey", "");
    EXPECT_NE(stored, "AIza-clé-secrète");
    EXPECT_FALSE(stored.contains("AIza"));
    EXPECT_EQ(UnprotectString(stored), "AIza-clé-secrète");
    SafeBrowsingApiKey.Set("");
    LoadAppSettings();
    EXPECT_EQ(SafeBrowsingApiKey.Get(), "AIza-clé-secrète");

    // A key written in clear by hand is taken as it is.
    Store("SafeBrowsingApiKey", "clair");
    LoadAppSettings();
    EXPECT_EQ(SafeBrowsingApiKey.Get(), "clair");
}

TEST_F(AppSettingsTest, ServerAddressesFromSettingsMustBeHttps)
{
    // A non-https OrgServerUrl is ignored and the built-in address is used; the check happens when
    // InitServerUrls runs.
    Store("OrgServerUrl", "http://intranet.exemple.fr/identification.php");
    InitServerUrls();
    EXPECT_EQ(GAuthServerUrl(), kBuiltInAuthServerUrl);

    Store("OrgServerUrl", "https://org.exemple.fr/identification.php");
    InitServerUrls();
    EXPECT_EQ(GAuthServerUrl(), "https://org.exemple.fr/identification.php");

    // The upload address follows the same rule but is read by LoadAppSettings, and an empty value
    // is kept rather than replaced by the built-in one.
    Store("AuthUploadServerUrl", "ftp://depot.exemple.fr/upload.php");
    LoadAppSettings();
    EXPECT_EQ(GAuthUploadServerUrl(), kBuiltInAuthUploadServerUrl);
    Store("AuthUploadServerUrl", "https://depot.exemple.fr/upload.php");
    LoadAppSettings();
    EXPECT_EQ(GAuthUploadServerUrl(), "https://depot.exemple.fr/upload.php");
    Store("AuthUploadServerUrl", "");
    LoadAppSettings();
    EXPECT_EQ(GAuthUploadServerUrl(), "") << "an empty stored address empties the variable";
    EXPECT_EQ(GAppVersion(), "1.1.0.3");
}

TEST_F(AppSettingsTest, PerMailboxOptions)
{
    const QString box = "Alice@Exemple.fr";
    // Reading an absent mailbox option writes its default row under the key as given.
    EXPECT_FALSE(GetMailboxNotifications(box));
    EXPECT_TRUE(SectionRows("MailboxNotifications").contains(box + "=False"));
    SetMailboxNotifications(box, true);
    EXPECT_TRUE(GetMailboxNotifications("alice@exemple.fr")) << "keys match ignoring ASCII case";
    EXPECT_FALSE(GetMailboxDefaultReadReceipt(box));
    SetMailboxDefaultReadReceipt(box, true);
    EXPECT_TRUE(GetMailboxDefaultReadReceipt(box));

    EXPECT_EQ(GetMailboxReadReceiptPolicy(box), rrpAsk);
    // Policy text matches in any case, and anything else reads as Ask. Setting the policy stores
    // the capitalised name.
    for (auto [stored, expected] : {std::pair{"ALWAYS", rrpAlways}, {"never", rrpNever}, {"parfois", rrpAsk}}) {
        WriteSetting("MailboxReadReceiptPolicy", box, stored);
        EXPECT_EQ(GetMailboxReadReceiptPolicy(box), expected) << stored;
    }
    SetMailboxReadReceiptPolicy(box, rrpNever);
    EXPECT_EQ(ReadSetting("MailboxReadReceiptPolicy", box, ""), "Never");

    EXPECT_TRUE(GetMailboxExpandedFolders(box).isEmpty());
    // Identifiers holding a semicolon, quotes or nothing at all round-trip unchanged through the
    // delimited list format.
    const QStringList ids{"AAMk;1", "Boîte de réception", "dit \"oui\"", "", "x"};
    SetMailboxExpandedFolders(box, ids);
    EXPECT_EQ(GetMailboxExpandedFolders(box), ids);
}

// Items are joined with ';'. An item holding ';' or '"' is quoted, with its inner quotes doubled;
// spaces need no quotes, and an empty item leaves nothing before its separator. Splitting must
// give back the same list.
TEST(DelimitedText, QuotingTable)
{
    const struct {
        QStringList Items;
        const char *Text;
    } cases[] = {
        {{"a", "b c"}, "a;b c"},
        {{"a;b"}, "\"a;b\""},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
        {{"", "z"}, ";z"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(JoinDelimitedText(c.Items), QString::fromUtf8(c.Text));
        EXPECT_EQ(SplitDelimitedText(QString::fromUtf8(c.Text)), c.Items);
    }
}

} // namespace

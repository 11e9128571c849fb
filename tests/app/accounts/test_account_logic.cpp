// The widget-free rules of account loading and of the account tree.
#include "ProfileTest.h"
#include "EwsClient.h"
#include "GraphClient.h"
#include "uAccountLogic.h"
#include "uAppDatabase.h"
#include "uImapClient.h"
#include "uMailboxTypes.h"
#include "uPermissions.h"

#include <gtest/gtest.h>

namespace {

const QString kWarn = QString::fromUtf8(" \u26A0");
const QString kOff = QString::fromUtf8(" \u26D4");

TEST(AccountCaption, EveryStateOfTheEntry)
{
    struct Case {
        bool disabled, offline;
        int streak, unread, junk;
        bool showJunk;
        QString caption;
    } cases[] = {
        {true, true, 2, 5, 3, true, "Anne"},                  // disabled: the name alone, whatever else
        {false, true, 3, 5, 3, true, "Anne" + kOff},          // offline: no counts
        {false, false, 1, 5, 3, true, "Anne" + kWarn},        // failing, not yet offline
        {false, false, 0, -1, -1, true, "Anne (?)"},
        {false, false, 0, -1, 2, true, "Anne (?) (2)"},
        {false, false, 0, 3, 2, true, "Anne (3) (2)"},
        {false, false, 0, 0, 2, true, "Anne (2)"},
        {false, false, 0, 0, 0, true, "Anne"},
        {false, false, 0, 3, 2, false, "Anne (3)"},           // junk count switched off
        {false, false, 0, 0, -1, true, "Anne"},
    };
    for (const Case &c : cases) {
        TCaptionState s;
        s.Name = QStringLiteral("Anne");
        s.RestApiDisabled = c.disabled;
        s.PollOffline = c.offline;
        s.PollFailStreak = c.streak;
        s.UnreadCount = c.unread;
        s.JunkUnreadCount = c.junk;
        s.ShowJunkUnreadCount = c.showJunk;
        EXPECT_EQ(MailboxCaptionText(s), c.caption) << c.caption.toStdString();
        const TCaptionParts p = MailboxCaptionParts(s);
        EXPECT_EQ(p.Warning, !c.disabled && (c.offline || c.streak > 0)) << c.caption.toStdString();
    }
}

TEST(AccountCaption, NameWidthKeepsTheCountsVisible)
{
    struct Case {
        int name, count, junk, available, expected;
    } cases[] = {
        {100, 20, 10, 200, 100}, // everything fits
        {100, 20, 10, 130, 100}, // exactly
        {100, 20, 10, 129, 99},  // cut so that both counts stay
        {100, 20, 10, 40, 24},   // never below 24 pixels
    };
    for (const Case &c : cases)
        EXPECT_EQ(MailboxNameWidth(c.name, c.count, c.junk, c.available), c.expected) << c.available;
}

TEST(Favorites, InsertAndRemove)
{
    const QStringList start{"a@x.test", "b@x.test", "c@x.test"};
    struct Case {
        const char *what, *email, *before;
        QStringList expected;
    } cases[] = {
        {"before itself: unchanged", "b@x.test", "B@X.test", start},
        {"to the end", "d@x.test", "", {"a@x.test", "b@x.test", "c@x.test", "d@x.test"}},
        {"before an unknown address: appended", "d@x.test", "z@x.test", {"a@x.test", "b@x.test", "c@x.test", "d@x.test"}},
        {"moved forward", "c@x.test", "a@x.test", {"c@x.test", "a@x.test", "b@x.test"}},
        {"moved back, other letter case", "A@x.test", "c@x.test", {"b@x.test", "A@x.test", "c@x.test"}},
        {"moved to the end", "a@x.test", "", {"b@x.test", "c@x.test", "a@x.test"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(InsertFavoriteInto(start, c.email, c.before), c.expected) << c.what;

    EXPECT_EQ(RemoveFavoriteFrom({"a@x.test", "B@x.test", "b@x.test", "c@x.test"}, "b@X.test"),
              (QStringList{"a@x.test", "c@x.test"}));
    EXPECT_TRUE(ListHasAddress(start, "C@X.TEST"));
    EXPECT_FALSE(ListHasAddress(start, "d@x.test"));
}

TEST(Favorites, StoredTextRoundTrip)
{
    EXPECT_TRUE(FavoriteListFromText(QString()).isEmpty());
    const QStringList odd{"a@x.test", "we;ird@x.test", "q\"uote@x.test"};
    EXPECT_EQ(FavoriteListFromText(FavoriteListText(odd)), odd);
    EXPECT_EQ(FavoriteListFromText("a@x.test;b@x.test"), (QStringList{"a@x.test", "b@x.test"}));
}

TEST(JmapAccount, SendingAddress)
{
    struct Case {
        const char *email, *login, *url, *expected;
        bool derived;
    } cases[] = {
        {" anne@x.test ", "anne", "https://jmap.x.test/", "anne@x.test", false},
        {"", " anne@corp.test ", "https://jmap.x.test/", "anne@corp.test", true},
        {"", "anne", "https://jmap.x.test/jmap/session", "anne@jmap.x.test", true}, // the path stays out
        {"", "anne", "HTTPS://Jmap.X.test:8443/", "anne@jmap.x.test", true},
        {"", "anne", "http://jmap.x.test", "anne@jmap.x.test", true},
        {"", "@anne", "https://jmap.x.test", "@anne@jmap.x.test", true},          // "@" first is not an address
        {"", "anne", "not a url", "", true},                                     // no host: nothing derived
        {"", "anne", "", "", true},
    };
    for (const Case &c : cases) {
        bool derived = false;
        EXPECT_EQ(JmapSendingAddress(c.email, c.login, c.url, derived), QString::fromUtf8(c.expected)) << c.url;
        EXPECT_EQ(derived, c.derived) << c.url;
    }
    EXPECT_EQ(JmapDerivedAddressLine("Anne", "anne@jmap.x.test"),
              QStringLiteral("Compte JMAP \"Anne\" sans adresse d'envoi : adresse déduite (anne@jmap.x.test). "
                             "Renseignez-la dans l'administration."));
    EXPECT_TRUE(JmapDerivedAddressLine("Anne", "").contains(QStringLiteral("aucune adresse")));
}

TEST(TenantUsers, AliasesAndAllowList)
{
    const QStringList proxies{"SMTP:anne@corp.test",         // the primary entry
                              "smtp:a.martin@corp.test",     // alias
                              "smtp:anne@corp.test",         // the address itself
                              "smtp:anne@corp.onmicrosoft.com",
                              "smtp:ANNE@corp.ONMICROSOFT.COM",
                              "smtp:",                       // empty
                              "x500:/o=corp/cn=anne",
                              "smtp:am@corp.test",
                              "smtp:a.martin@corp.test"};    // listed twice
    EXPECT_EQ(TenantAliases(proxies, "Anne@Corp.test"), (QStringList{"a.martin@corp.test", "am@corp.test"}));

    EXPECT_TRUE(IsAllowedAddress({"bob@x.test", "ANNE@Corp.Test"}, "anne@corp.test"));
    EXPECT_FALSE(IsAllowedAddress({"bob@x.test"}, "anne@corp.test"));
    EXPECT_FALSE(IsAllowedAddress({}, "anne@corp.test")) << "an empty allow-list admits nobody";
}

TEST(JmapAccount, FolderListSignature)
{
    QList<TImapFolder> folders{{"Trash", "/", false, false},
                               {"archive", "/", false, true},
                               {"Archive/2024", "/", false, false},
                               {"Shared", "/", true, true}, // not selectable
                               {"INBOX", "/", false, false}};
    EXPECT_EQ(FolderListSignature(folders), QStringLiteral("archive\r\nArchive/2024\r\nINBOX\r\nTrash\r\n"));
    EXPECT_EQ(FolderListSignature({}), QString());
}

TEST(AccountOrder, CaseFoldsOnlyAsciiLetters)
{
    EXPECT_EQ(CompareTextAscii("[IMAP] anne", "[imap] ANNE"), 0);
    EXPECT_LT(CompareTextAscii("[Corp] Zoé", "[IMAP] Anne"), 0);
    EXPECT_LT(CompareTextAscii("zeta", "\u00C9lise"), 0) << "É sorts by its code, after every ASCII letter";
    EXPECT_LT(CompareTextAscii("abc", "abcd"), 0);
    EXPECT_GT(CompareTextAscii("b", "A"), 0);
}

TEST(MailboxDrop, WhatTheAccountTreeAccepts)
{
    using S = TMailboxDragSource;
    auto base = [](S source) {
        TMailboxDropInputs in;
        in.Source = source;
        in.TargetIsAccount = true;
        in.MessagesSelected = true;
        in.SelectedHasGraphClient = true;
        in.DraggedFolderId = QStringLiteral("f1");
        in.DraggedIsAccount = true;
        in.TargetIsFavoritesTarget = true;
        return in;
    };
    struct Case {
        const char *what;
        S source;
        std::function<void(TMailboxDropInputs &)> change;
        bool accepted;
    } cases[] = {
        {"messages on an account", S::MessageList, [](auto &) {}, true},
        {"messages on a group node", S::MessageList, [](auto &i) { i.TargetIsAccount = false; }, false},
        {"no message selected", S::MessageList, [](auto &i) { i.MessagesSelected = false; }, false},
        {"IMAP folder shown", S::MessageList, [](auto &i) { i.SelectedHasGraphClient = false; i.CurrentFolderIsImap = true; }, true},
        {"neither Graph nor IMAP", S::MessageList, [](auto &i) { i.SelectedHasGraphClient = false; }, false},
        {"archive folder shown", S::MessageList, [](auto &i) { i.CurrentFolderIsEws = true; }, false},
        {"folder on an account", S::FolderTree, [](auto &) {}, true},
        {"the root (no id)", S::FolderTree, [](auto &i) { i.DraggedFolderId.clear(); }, false},
        {"archive folder", S::FolderTree, [](auto &i) { i.DraggedFolderIsEws = true; }, false},
        {"folder on a group", S::FolderTree, [](auto &i) { i.TargetIsAccount = false; }, false},
        {"account on the favourites", S::AccountTree, [](auto &i) { i.TargetIsAccount = false; }, true},
        {"account outside the favourites", S::AccountTree, [](auto &i) { i.TargetIsFavoritesTarget = false; }, false},
        {"group node dragged", S::AccountTree, [](auto &i) { i.DraggedIsAccount = false; }, false},
        {"anything else", S::None, [](auto &) {}, false},
    };
    for (const Case &c : cases) {
        TMailboxDropInputs in = base(c.source);
        c.change(in);
        EXPECT_EQ(AcceptMailboxDrop(in), c.accepted) << c.what;
    }
}

// The shape of the trees needs the mailbox restrictions (hidden mail).
class AccountGroups : public ProfileTest
{
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        ResetRestrictionState();
        Corp = std::make_unique<TTenantConnection>();
        Corp->Name = "Corp";
        Corp->Client = std::make_unique<TGraphClient>("t", "c", "s");
        Empty = std::make_unique<TTenantConnection>();
        Empty->Name = "Empty";
        Empty->Client = std::make_unique<TGraphClient>("t2", "c", "s");
        Anne = Graph("anne@corp.test");
        Bob = Graph("bob@corp.test");
        Gone = Graph("gone@corp.test");
        Gone->RestApiDisabled = true;
        Hidden = Graph("hidden@corp.test");
        Imap = Session("imap@x.test", false);
        Jmap = Session("jmap@x.test", true);
        WriteSetting("App", "MailboxRestrictions", FormatRestrictionLine("hidden@corp.test", false, false, true, ""));
        ReloadRestrictions();
    }
    void TearDown() override
    {
        ResetRestrictionState();
        ProfileTest::TearDown();
    }
    TMailboxEntry *Graph(const QString &email)
    {
        auto e = std::make_unique<TMailboxEntry>();
        e->Email = email;
        e->Client = Corp->Client.get();
        Owned.push_back(std::move(e));
        return Owned.back().get();
    }
    TMailboxEntry *Session(const QString &email, bool jmap)
    {
        auto e = std::make_unique<TMailboxEntry>();
        e->Email = email;
        e->IsJmapAccount = jmap;
        e->ImapClient = std::make_shared<TImapClient>("127.0.0.1", 1, false, false, "u", "p");
        Owned.push_back(std::move(e));
        return Owned.back().get();
    }
    static QStringList Shape(const QList<TAccountGroup> &groups, bool contactsTree)
    {
        QStringList out;
        for (const TAccountGroup &g : groups) {
            if (contactsTree && !g.InContactsTree)
                continue;
            QStringList members;
            for (const TMailboxEntry *e : g.Entries)
                members << e->Email.section('@', 0, 0);
            out << g.Caption + ":" + members.join(',');
        }
        return out;
    }

    std::unique_ptr<TTenantConnection> Corp, Empty;
    std::vector<std::unique_ptr<TMailboxEntry>> Owned;
    TMailboxEntry *Anne, *Bob, *Gone, *Hidden, *Imap, *Jmap;
};

TEST_F(AccountGroups, WithAndWithoutFavourites)
{
    struct Case {
        const char *what;
        bool enabled;
        QStringList favorites;
        QStringList mail, contacts;
    } cases[] = {
        {"favourites on, none chosen", true, {},
         {"Favoris:", "Corp:anne,bob", "Empty:", "Comptes IMAP:imap", "Comptes JMAP:jmap"},
         {"Favoris:", "Corp:anne,bob", "Empty:", "Comptes JMAP:jmap"}},
        {"favourites in the user's order, other letter case, missing, hidden and disabled skipped", true,
         {"JMAP@x.test", "nobody@x.test", "hidden@corp.test", "gone@corp.test", "Bob@Corp.test", "imap@x.test"},
         {"Favoris:jmap,bob,imap", "Corp:anne", "Empty:"},
         {"Favoris:jmap,bob,imap", "Corp:anne", "Empty:"}},
        {"favourites off: every account in its group", false, {"bob@corp.test", "imap@x.test"},
         {"Corp:anne,bob", "Empty:", "Comptes IMAP:imap", "Comptes JMAP:jmap"},
         {"Corp:anne,bob", "Empty:", "Comptes JMAP:jmap"}},
    };
    for (const Case &c : cases) {
        TAccountTreeInputs in;
        for (const auto &e : Owned)
            in.Mailboxes << e.get();
        in.Tenants = {Corp.get(), Empty.get()};
        in.FavoritesEnabled = c.enabled;
        in.Favorites = c.favorites;
        const QList<TAccountGroup> groups = BuildAccountGroups(in);
        EXPECT_EQ(Shape(groups, false), c.mail) << c.what;
        EXPECT_EQ(Shape(groups, true), c.contacts) << c.what;
    }
}

} // namespace

namespace {

TEST(FirstRunWizard, StepFromTheTwoSettingsAndTheAccounts)
{
    const QString one = QStringLiteral("1");
    struct Case {
        QString done, started;
        bool accounts;
        TFirstRunStep step;
    } cases[] = {
        {one, one, true, TFirstRunStep::Nothing},
        {one, QString(), false, TFirstRunStep::Nothing},
        {QString(), QString(), false, TFirstRunStep::Show},      // a new profile
        {QString(), one, false, TFirstRunStep::Show},            // skipped the sign-in last time
        {QString(), one, true, TFirstRunStep::Show},             // signed in from the wizard: account pages
        {QString(), QString(), true, TFirstRunStep::MarkDone},   // accounts from before the wizard
        {QStringLiteral("0"), QStringLiteral("True"), true, TFirstRunStep::MarkDone}, // only "1" counts
    };
    for (const Case &c : cases)
        EXPECT_EQ(FirstRunWizardStep(c.done, c.started, c.accounts), c.step)
            << c.done.toStdString() << "/" << c.started.toStdString() << "/" << c.accounts;
}

} // namespace

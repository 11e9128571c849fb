// The compose window's rules as data: sender lines, the folder label, the
// editor's first content, the signature lines and defaults, the local draft
// name and what closing does.

#include "uComposeMailLogic.h"
#include "uMailboxTypes.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <ostream>

// Prints QStrings in quotes in gtest failure messages.
inline void PrintTo(const QString &AText, std::ostream *AOut)
{
    *AOut << '"' << AText.toStdString() << '"';
}

namespace {

// Owns its entries through unique_ptr. Add returns the entry as stored, so a test can set more
// fields on it.
struct TAccounts
{
    TComposeMailboxList List;
    TMailboxEntry &Add(const char *AEmail, const char *ALabel, QStringList AAliases = {}, bool AImap = false)
    {
        auto entry = std::make_unique<TMailboxEntry>();
        entry->Email = QString::fromUtf8(AEmail);
        entry->DisplayLabel = QString::fromUtf8(ALabel);
        entry->Aliases = std::move(AAliases);
        // Only entries added with AImap get an IMAP client. Such an entry is left out of the
        // Microsoft 365 sender lines below, yet AccountFromLines lists it.
        if (AImap)
            entry->ImapClient = std::make_shared<TImapClient>(QStringLiteral("127.0.0.1"), 1, true, false, QStringLiteral("u"),
                                                              QStringLiteral("p"));
        List.push_back(std::move(entry));
        return *List.back();
    }
};

QStringList Captions(const QList<TFromLine> &ALines)
{
    QStringList out;
    for (const TFromLine &l : ALines)
        out << l.Caption;
    return out;
}

} // namespace

TEST(ComposeLogic, SenderLinesOfAMicrosoft365WindowAndOfAnAccount)
{
    TAccounts a;
    a.Add("alice@contoso.test", "[Contoso] Alice <alice@contoso.test>", {"contact@contoso.test", "ventes@contoso.test"});
    a.Add("imap@example.org", "[IMAP] Imap <imap@example.org>", {"alias@example.org"}, true);
    a.Add("interdit@contoso.test", "[Contoso] Interdit");
    a.Add("bruno@contoso.test", "");
    const auto canSend = [](const QString &AEmail) { return AEmail != QLatin1String("interdit@contoso.test"); };

    // Traced: the IMAP account and the forbidden one are skipped. Each alias follows its account,
    // indented, with "alias de". bruno has no label, so his line shows his address.
    const QList<TFromLine> lines = GraphFromLines(a.List, canSend);
    EXPECT_EQ(Captions(lines), (QStringList{"[Contoso] Alice <alice@contoso.test>",
                                            "    contact@contoso.test (alias de alice@contoso.test)",
                                            "    ventes@contoso.test (alias de alice@contoso.test)",
                                            "bruno@contoso.test"}));
    EXPECT_TRUE(lines[1].IsAlias());
    EXPECT_EQ(lines[1].EntryEmail, QStringLiteral("alice@contoso.test"));

    struct TCase
    {
        const char *Email, *Alias;
        int Index;
    };
    // Traced: the address matches ignoring case, and so does an alias, which picks its own line
    // (2). An unknown alias gives -1 rather than the account's line, and skipped accounts also
    // give -1.
    const TCase cases[] = {
        {"ALICE@contoso.test", "", 0},        {"alice@contoso.test", "Ventes@Contoso.test", 2},
        {"alice@contoso.test", "inconnu@x.fr", -1}, {"bruno@contoso.test", "", 3},
        {"imap@example.org", "", -1},           {"interdit@contoso.test", "", -1},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(FindFromIndex(lines, QString::fromUtf8(c.Email), QString::fromUtf8(c.Alias)), c.Index)
            << c.Email << " " << c.Alias;

    // For a single account, the IMAP entry is listed with its alias in the same form.
    EXPECT_EQ(Captions(AccountFromLines(*a.List[1])),
              (QStringList{"[IMAP] Imap <imap@example.org>", "    alias@example.org (alias de imap@example.org)"}));
}

TEST(ComposeLogic, OpeningRules)
{
    const struct
    {
        const char *Label, *Expected;
    } labels[] = {
        {"Boîte de réception (3/120)", "Boîte de réception"},
        {"Projets  (0/0)", "Projets"},
        {"Archives (3/120) ancien", "Archives (3/120) ancien"},
        {"Notes (12)", "Notes (12)"},
        {"", ""},
    };
    // Only a trailing "(n/m)" counter and the spaces before it are removed. A counter followed by
    // text, or one without a slash, is kept.
    for (const auto &l : labels)
        EXPECT_EQ(StripFolderCounter(QString::fromUtf8(l.Label)), QString::fromUtf8(l.Expected)) << l.Label;

    // The quoted HTML follows an empty paragraph and the separator line, and another empty
    // paragraph closes it.
    EXPECT_EQ(QuotedStartHtml(QStringLiteral("<blockquote>cité</blockquote>")),
              QStringLiteral("<p><br></p><p>-------- Message d'origine --------</p><blockquote>cité</blockquote>"
                             "<p><br></p>"));

    struct TContext
    {
        bool Graph, Resume;
        const char *Quoted;
        bool Expected;
    };
    // Traced: a Microsoft 365 window that is not resuming counts only with quoted text, and one
    // that is resuming does not count. Another window counts when resuming. When neither applies,
    // blank or empty quoted text does not count.
    const TContext contexts[] = {
        {true, false, "<p>cité</p>", true}, {true, true, "<p>corps</p>", false}, {false, true, "<p>corps</p>", true},
        {false, false, " \n ", false},      {true, false, "", false},
    };
    for (const TContext &c : contexts)
        EXPECT_EQ(IsReplyOrForwardContext(c.Graph, c.Resume, QString::fromUtf8(c.Quoted)), c.Expected)
            << c.Graph << c.Resume << c.Quoted;

    const QString id = NewLocalDraftId();
    // An id is 32 lowercase hex digits in braces, and two calls give different ids.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\{[0-9a-f]{32}\\}$")).match(id).hasMatch()) << id.toStdString();
    EXPECT_NE(id, NewLocalDraftId());
    // Slashes and colons in the draft id become underscores, the address and id are joined by an
    // underscore, and ".json" is appended. An empty address or id gives an empty name.
    EXPECT_EQ(LocalDraftFileName(QStringLiteral("a@x.fr"), QStringLiteral("AAMk/x:y")),
              QStringLiteral("a@x.fr_AAMk_x_y.json"));
    EXPECT_EQ(LocalDraftFileName(QString(), QStringLiteral("id")), QString());
    EXPECT_EQ(LocalDraftFileName(QStringLiteral("a@x.fr"), QString()), QString());
}

TEST(ComposeLogic, ClosingDeletesTheLocalFileAndOnlyAnUnkeptMicrosoft365Draft)
{
    // Kept: a resumed draft, or one saved or sent.
    struct TCase
    {
        TComposeKind Kind;
        bool Keep;
        bool ServerDraft;
    };
    // Only a Microsoft 365 draft that is not kept is deleted on the server, while the local file
    // is deleted in every case.
    const TCase cases[] = {
        {TComposeKind::Graph, false, true}, {TComposeKind::Graph, true, false}, {TComposeKind::Imap, false, false},
        {TComposeKind::Imap, true, false},  {TComposeKind::Jmap, false, false}, {TComposeKind::Jmap, true, false},
    };
    for (const TCase &c : cases) {
        const TComposeCloseActions a = ComposeCloseActions(c.Kind, c.Keep);
        EXPECT_EQ(a.DeleteServerDraft, c.ServerDraft) << int(c.Kind) << c.Keep;
        EXPECT_TRUE(a.DeleteLocalFile) << int(c.Kind) << c.Keep;
    }
}

TEST(ComposeLogic, SignatureLinesAndDefaults)
{
    TAccounts a;
    a.Add("alice@contoso.test", "Alice", {"contact@contoso.test"});
    a.Add("imap@example.org", "Imap", {}, true);
    // An account's set is read under its address and an alias's set under account|alias. Any other
    // key gets an empty set.
    const auto read = [](const QString &AKey) {
        TComposeSignatureSet set;
        if (AKey == QLatin1String("alice@contoso.test")) {
            set.Items = {{"Courte", "<p>A.</p>"}, {"Longue", "<p>Alice</p>"}};
            set.DefaultNewName = QStringLiteral("Longue");
            set.DefaultReplyFwdName = QStringLiteral("Courte");
        } else if (AKey == QLatin1String("alice@contoso.test|contact@contoso.test")) {
            set.Items = {{"Contact", "<p>Service</p>"}};
        } else if (AKey == QLatin1String("imap@example.org")) {
            set.Items = {{"Signature", "<p>legacy</p>"}};
        }
        return set;
    };
    const QList<TSignatureLine> lines = SignatureLines(a.List, read);
    QStringList captions;
    for (const TSignatureLine &l : lines)
        captions << l.Caption;
    // A "Pas de signature" line comes first. Each signature is captioned with the address it
    // belongs to, an alias's signatures under the alias, and the IMAP account is included.
    EXPECT_EQ(captions, (QStringList{"Pas de signature", "Courte (alice@contoso.test)", "Longue (alice@contoso.test)",
                                     "Contact (contact@contoso.test)", "Signature (imap@example.org)"}));
    EXPECT_EQ(lines[3].AddressKey, ComposeSignatureKey(QStringLiteral("alice@contoso.test"),
                                                       QStringLiteral("contact@contoso.test")));

    // Address and name are matched ignoring case. A name that belongs to another address, or no
    // name at all, gives 0, the no-signature line.
    EXPECT_EQ(SignatureLineIndex(lines, QStringLiteral("ALICE@contoso.test"), QStringLiteral("longue")), 2);
    EXPECT_EQ(SignatureLineIndex(lines, QStringLiteral("alice@contoso.test"), QStringLiteral("Contact")), 0);
    EXPECT_EQ(SignatureLineIndex(lines, QStringLiteral("alice@contoso.test"), QString()), 0);

    const TComposeSignatureSet alice = read(QStringLiteral("alice@contoso.test"));
    // true asks for the reply or forward default, false for the new-message default.
    EXPECT_EQ(DefaultSignatureName(alice, true), QStringLiteral("Courte"));
    EXPECT_EQ(DefaultSignatureName(alice, false), QStringLiteral("Longue"));
    // Names are matched ignoring case, and an unknown name gives empty HTML.
    EXPECT_EQ(SignatureHtml(alice, QStringLiteral("COURTE")), QStringLiteral("<p>A.</p>"));
    EXPECT_EQ(SignatureHtml(alice, QStringLiteral("Partie")), QString());

    // Until a reader is installed, every set is empty.
    EXPECT_TRUE(ReadComposeSignatureSet(QStringLiteral("alice@contoso.test")).Items.isEmpty());
    SetComposeSignatureReader(read);
    EXPECT_EQ(ReadComposeSignatureSet(QStringLiteral("alice@contoso.test")).Items.size(), 2);
    // The installed reader serves every later ReadComposeSignatureSet call, so it is removed again
    // with an empty function.
    SetComposeSignatureReader({});
}

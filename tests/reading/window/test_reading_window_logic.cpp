// The message window's rules on texts: names and addresses, the header
// block, the blind-copy contact row, attachment captions, the plain reply
// drafts, the window caption and the view's image addresses; the compose
// launcher's recording stand-in.

#include "uComposeLauncher.h"
#include "uReadingWindowLogic.h"

#include <gtest/gtest.h>

// Checks the text rules behind the message window with table-driven gtest cases, and checks that
// the compose launcher can be swapped for a recording one. Each table row goes through one helper
// and is compared with its expected value. The raw input is streamed after each assertion, so a
// failure names its case. The two PrintTo overloads let gtest print QString values and contact
// rows readably when an EXPECT_EQ fails. The last test installs a recorder through
// SetComposeLauncher, calls it through ComposeLauncher(), then installs nullptr.
inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

// Joins identity, address and position with '|' so a failing row comparison shows all three fields
// in one string.
inline void PrintTo(const TMessageContactRow &ARow, std::ostream *AOut)
{
    *AOut << (ARow.Identity + u'|' + ARow.Address + u'|' + ARow.Position).toStdString();
}

TEST(ReadingWindowLogic, NamesAndAddressesOfMailboxTexts)
{
    // Raw is the mailbox text given to SplitNameAddress; Name and Address are what it must write
    // back.
    struct TCase
    {
        QString Raw, Name, Address;
    };
    const QList<TCase> cases{
        {"Jeanne Dupont <jeanne@x.test>", "Jeanne Dupont", "jeanne@x.test"},
        {"\"Dupont, Jeanne\" <jeanne@x.test>", "Dupont, Jeanne", "jeanne@x.test"},
        {"'\"Jeanne\"' <jeanne@x.test>", "Jeanne", "jeanne@x.test"},
        {"<jeanne@x.test>", "jeanne@x.test", "jeanne@x.test"},
        {"\"\" <jeanne@x.test>", "jeanne@x.test", "jeanne@x.test"},
        {"  jeanne@x.test  ", "jeanne@x.test", "jeanne@x.test"},
        {"Jeanne", "Jeanne", ""},
        {"", "", ""},
    };
    for (const TCase &c : cases) {
        // Declared inside the loop so a value written by one case cannot carry into the next
        // case's check.
        QString name, address;
        SplitNameAddress(c.Raw, name, address);
        // Streaming Raw after the assertion tags each failure with the input that produced it.
        EXPECT_EQ(name, c.Name) << c.Raw.toStdString();
        EXPECT_EQ(address, c.Address) << c.Raw.toStdString();
    }
    // Spaces are trimmed and layered double and single quotes are peeled, and an unmatched leading
    // quote is dropped too. An apostrophe inside a word, as in "O'Neil", stays.
    EXPECT_EQ(StripNameQuotes(QStringLiteral(" \"'Bob'\" ")), QStringLiteral("Bob"));
    EXPECT_EQ(StripNameQuotes(QStringLiteral("\"Bob")), QStringLiteral("Bob"));
    EXPECT_EQ(StripNameQuotes(QStringLiteral("O'Neil")), QStringLiteral("O'Neil"));
}

TEST(ReadingWindowLogic, HeaderBlockEndsAtTheFirstEmptyLine)
{
    // The block stops before the first empty line with either CRLF or LF endings, and later blank
    // lines in the body do not matter. The trailing line break of the last header is not returned,
    // and with no empty line the whole text is the header block.
    EXPECT_EQ(ExtractHeaderBlock("A: 1\r\nB: 2\r\n\r\nCorps\r\n\r\nFin"), QStringLiteral("A: 1\r\nB: 2"));
    EXPECT_EQ(ExtractHeaderBlock("A: 1\nB: 2\n\nCorps"), QStringLiteral("A: 1\nB: 2"));
    EXPECT_EQ(ExtractHeaderBlock("A: 1\nB: 2"), QStringLiteral("A: 1\nB: 2"));
}

TEST(ReadingWindowLogic, BlindCopyRowOnlyWhenNoRowHoldsAnOwnAddress)
{
    // Base rows holding none of the mailbox's own addresses; each case below uses them or extends
    // them by one row.
    const QList<TMessageContactRow> rows{{"Bob", "bob@x.test", "Expediteur"}, {"Liste", "liste@x.test", "Destinataire"}};
    const QString own = QStringLiteral("anne@corp.test");
    // The alias differs in case from the row address in the fifth case and still counts as own.
    // The whitespace-only alias does not make the base rows look own, since the first three cases
    // still get a row.
    const QStringList aliases{QStringLiteral("Contact@Corp.test"), QStringLiteral(" ")};
    struct TCase
    {
        QList<TMessageContactRow> Rows;
        QString DeliveredTo, Expected; // expected address, empty: no row
    };
    // With no Delivered-To text, the own address is used. A Delivered-To address, bare or with a
    // display name, replaces it. No row is added when some row already holds the own address (case
    // and spaces ignored), an alias, or the Delivered-To address.
    const QList<TCase> cases{
        {rows, "", own},
        {rows, "anne+tri@corp.test", "anne+tri@corp.test"},
        {rows, "Anne Martin <anne.m@corp.test>", "anne.m@corp.test"},
        {rows + QList<TMessageContactRow>{{"Anne", " ANNE@corp.test ", "CC"}}, "", ""},
        {rows + QList<TMessageContactRow>{{"c", "contact@corp.test", "Destinataire"}}, "", ""},
        {rows + QList<TMessageContactRow>{{"d", "boite@corp.test", "Destinataire"}}, "Boite <boite@corp.test>", ""},
    };
    for (const TCase &c : cases) {
        const TMessageContactRow row = SelfContactRow(c.Rows, own, aliases, c.DeliveredTo);
        // An empty Position is how SelfContactRow signals that no blind-copy row is added.
        if (c.Expected.isEmpty()) {
            EXPECT_TRUE(row.Position.isEmpty()) << c.DeliveredTo.toStdString();
            continue;
        }
        // The added row repeats the address as both identity and address, with the fixed "CCI
        // (vous)" position.
        EXPECT_EQ(row, (TMessageContactRow{c.Expected, c.Expected, QStringLiteral("CCI (vous)")})) << c.DeliveredTo.toStdString();
    }
}

TEST(ReadingWindowLogic, RecipientTextRowsAndAttachmentCaptions)
{
    EXPECT_EQ(TextRecipientRows(QStringLiteral("a@x.test;  b@x.test; ; c@x.test"), QStringLiteral("CC")),
              (QList<TMessageContactRow>{{"a@x.test", "a@x.test", "CC"}, {" b@x.test", " b@x.test", "CC"},
                                  {"c@x.test", "c@x.test", "CC"}}));
    // An empty recipient text gives no rows rather than one empty row.
    EXPECT_TRUE(TextRecipientRows(QString(), QStringLiteral("CC")).isEmpty());

    // Sizes round up to whole Ko of 1024 bytes, and zero and negative sizes show 0 Ko. For
    // example, 1 gives 1 Ko, 1024 gives 1 Ko, and 1025 gives 2 Ko.
    const QList<QPair<qint64, QString>> sizes{{0, "0 Ko"}, {-5, "0 Ko"}, {1, "1 Ko"}, {1024, "1 Ko"}, {1025, "2 Ko"}};
    for (const auto &s : sizes)
        EXPECT_EQ(AttachmentSizeText(s.first), s.second) << s.first;
    EXPECT_EQ(AttachmentCountText(0), QStringLiteral("Aucune pièce jointe"));
    EXPECT_EQ(AttachmentCountText(3), QStringLiteral("3 pièce(s) jointe(s)"));
    // The caption wraps over two lines with CRLF. Zero gives the generic bracketed plural, one the
    // singular, and more than one the plural.
    EXPECT_EQ(AttachmentButtonCaption(0), QStringLiteral("Pièce(s)\r\njointe(s)"));
    EXPECT_EQ(AttachmentButtonCaption(1), QStringLiteral("1 pièce\r\njointe"));
    EXPECT_EQ(AttachmentButtonCaption(4), QStringLiteral("4 pièces\r\njointes"));
}

TEST(ReadingWindowLogic, PlainRepliesQuoteTheMessageEscaped)
{
    // The subject and sender name contain '<', '>' and '&' so the test can tell which outputs are
    // HTML-escaped and which are not.
    const TPlainReplySource m{QStringLiteral("Devis <final>"), QStringLiteral("Bob & Co"), QStringLiteral("bob@x.test"),
                              QStringLiteral("01/07/2025 - 10:00:00"), QStringLiteral("anne@corp.test; c@x.test"),
                              QStringLiteral("d@x.test")};
    // A plain reply goes only to the sender address and keeps the subject unescaped after "RE : ".
    // Every field in the quoted header is escaped, and the header ends with two line breaks.
    const TPlainReply reply = BuildPlainReply(m, false, false);
    EXPECT_EQ(reply.Caption, QStringLiteral("Repondre"));
    EXPECT_EQ(reply.Subject, QStringLiteral("RE : Devis <final>"));
    EXPECT_EQ(reply.ToText, QStringLiteral("bob@x.test"));
    EXPECT_TRUE(reply.CcText.isEmpty());
    EXPECT_EQ(reply.QuotedHeader,
              QStringLiteral("<hr><b>De :</b> Bob &amp; Co &lt;bob@x.test&gt;<br><b>Envoyé :</b> 01/07/2025 - 10:00:00<br>"
                             "<b>À :</b> anne@corp.test; c@x.test<br><b>Cc :</b> d@x.test<br>"
                             "<b>Objet :</b> Devis &lt;final&gt;<br><br>"));

    // Reply-all joins the original To and Cc texts with "; " into Cc. When Cc is empty only the To
    // text remains, and the quoted header drops its Cc line.
    const TPlainReply all = BuildPlainReply(m, true, false);
    EXPECT_EQ(all.Caption, QStringLiteral("Repondre a tous"));
    EXPECT_EQ(all.CcText, QStringLiteral("anne@corp.test; c@x.test; d@x.test"));
    TPlainReplySource noCc = m;
    noCc.CcText.clear();
    EXPECT_EQ(BuildPlainReply(noCc, true, false).CcText, QStringLiteral("anne@corp.test; c@x.test"));
    EXPECT_FALSE(BuildPlainReply(noCc, false, false).QuotedHeader.contains(QStringLiteral("Cc :")));

    // With the forward flag set, the reply-all flag has no effect on caption or recipients: both
    // To and Cc stay empty.
    const TPlainReply forward = BuildPlainReply(m, true, true);
    EXPECT_EQ(forward.Caption, QStringLiteral("Transferer"));
    EXPECT_EQ(forward.Subject, QStringLiteral("Tr : Devis <final>"));
    EXPECT_TRUE(forward.ToText.isEmpty());
    EXPECT_TRUE(forward.CcText.isEmpty());
}

TEST(ReadingWindowLogic, CaptionAndImageAddresses)
{
    // An unparsable or empty date gives the subject alone as the caption.
    EXPECT_EQ(GraphWindowCaption(QStringLiteral("pas une date"), QStringLiteral("Sujet")), QStringLiteral("Sujet"));
    EXPECT_EQ(GraphWindowCaption(QString(), QStringLiteral("Sujet")), QStringLiteral("Sujet"));
    const QString caption = GraphWindowCaption(QStringLiteral("2025-07-01T08:00:00Z"), QStringLiteral("Sujet"));
    EXPECT_TRUE(caption.endsWith(QStringLiteral(" - Sujet"))) << caption.toStdString();
    // Only the year followed by " - " and the subject suffix are pinned, leaving the time part of
    // the local formatting unchecked.
    EXPECT_TRUE(caption.contains(QStringLiteral("2025 - "))) << caption.toStdString();

    const QString prefix = QStringLiteral("tolv-mail://mabc/");
    // The prefix match ignores case, the query is dropped and percent escapes are decoded. A
    // different host or scheme gives an empty name.
    EXPECT_EQ(ImageFileOfUrl(QStringLiteral("tolv-mail://mabc/logo%20bleu.png?x=1"), prefix), QStringLiteral("logo bleu.png"));
    EXPECT_EQ(ImageFileOfUrl(QStringLiteral("TOLV-MAIL://MABC/a.png"), prefix), QStringLiteral("a.png"));
    EXPECT_TRUE(ImageFileOfUrl(QStringLiteral("tolv-mail://other/a.png"), prefix).isEmpty());
    EXPECT_TRUE(ImageFileOfUrl(QStringLiteral("https://mabc/a.png"), prefix).isEmpty());
}

TEST(ComposeLauncher, TheStandInRecordsAndLogsEachCall)
{
    QStringList lines;
    // Each log line the recorder emits is appended to lines for the final comparison.
    auto recorder = std::make_unique<TRecordingComposeLauncher>([&lines](const QString &AText) { lines << AText; });
    // The raw pointer is taken before ownership moves into the launcher slot, so the recorded
    // calls can still be read afterwards.
    TRecordingComposeLauncher *r = recorder.get();
    // SetComposeLauncher hands back whichever launcher it replaced.
    std::unique_ptr<TComposeLauncher> previous = SetComposeLauncher(std::move(recorder));
    TGraphComposeArgs g;
    g.UserEmail = QStringLiteral("anne@corp.test");
    g.DraftId = QStringLiteral("d1");
    g.Caption = QStringLiteral("Repondre");
    g.Subject = QStringLiteral("RE : x");
    // Graph arguments are recorded in GraphCalls and IMAP arguments in ImapCalls, and each call is
    // also logged.
    ComposeLauncher().ShowCompose(g);
    TImapComposeArgs i;
    i.Caption = QStringLiteral("Nouveau message");
    i.ToText = QStringLiteral("bob@x.test");
    ComposeLauncher().ShowCompose(i);
    ASSERT_EQ(r->GraphCalls.size(), 1);
    EXPECT_EQ(r->GraphCalls[0].DraftId, QStringLiteral("d1"));
    ASSERT_EQ(r->ImapCalls.size(), 1);
    EXPECT_EQ(r->ImapCalls[0].ToText, QStringLiteral("bob@x.test"));
    // The IMAP line shows an empty account and an empty subject because i sets only its caption
    // and To text.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Fenêtre de rédaction à venir : \"Repondre\" (anne@corp.test, brouillon d1, objet \"RE : x\")"),
                                  QStringLiteral("Fenêtre de rédaction à venir : \"Nouveau message\" (, objet \"\")")}));
    // Nothing installed: a silent recorder answers.
    SetComposeLauncher(nullptr);
    ComposeLauncher().ShowCompose(i);
    // The call with nothing installed adds no log line, so the count stays at two.
    EXPECT_EQ(lines.size(), 2);
}

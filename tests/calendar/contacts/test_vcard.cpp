// Contact files: the cards read from texts and bytes of every vCard version
// and shape met in the wild, the card written for a contact, and the folding
// of long lines at 75 octets.
#include "uVCard.h"

#include <gtest/gtest.h>

#include <QStringDecoder>

// Makes test failures print QString values as quoted UTF-8 text.
static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// A card as "name|address,address|number,number|organisation|title".
QString Show(const TVCardContact &c)
{
    // Empty fields leave adjacent bars, so a card with only a name shows as "Jean Dupont||||".
    return QStringList{c.DisplayName, c.Emails.join(','), c.Phones.join(','), c.Organization, c.Title}.join('|');
}

QStringList ShowAll(const QList<TVCardContact> &cards)
{
    QStringList out;
    for (const TVCardContact &c : cards)
        out << Show(c);
    return out;
}

// The cards read, then "<coupé>" when the reader told of a file cut short.
QStringList ReadBytes(const QByteArray &bytes)
{
    // The notice starts as "not cleared", so the reader must set it, to empty or to
    // kCutFileNotice; the return value must be true exactly when at least one card was read.
    QList<TVCardContact> cards;
    QString notice = QStringLiteral("not cleared");
    const bool kept = ParseVCardBytes(bytes, cards, notice);
    EXPECT_EQ(kept, !cards.isEmpty());
    EXPECT_TRUE(notice.isEmpty() || notice == kCutFileNotice) << notice.toStdString();
    return ShowAll(cards) + (notice.isEmpty() ? QStringList() : QStringList{QStringLiteral("<coupé>")});
}

struct TReadCase
{
    const char *Name;
    QByteArray Bytes;
    QStringList Expected;
};

// The body must end with CRLF itself, because END follows it directly.
QByteArray Card(const QByteArray &body)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + body + "END:VCARD\r\n";
}

} // namespace

TEST(VCardRead, CardsOfEveryShape)
{
    // These cases show that a name from N is given names then family name, that FN replaces it
    // only when FN comes after N, that an address alone names the card, and that a card with only
    // ORG and TITLE is dropped; a cut-short file keeps its partial last card and adds the notice.
    const TReadCase cases[] = {
        {"name from N", Card("N:Dupont;Jean;;;\r\n"), {"Jean Dupont||||"}},
        {"FN after N replaces it", Card("N:Dupont;Jean;;;\r\nFN:J. Dupont\r\n"), {"J. Dupont||||"}},
        {"FN before N is kept", Card("FN:Jeannot\r\nN:Dupont;Jean;;;\r\n"), {"Jeannot||||"}},
        {"only an address: it names the card", Card("EMAIL:seul@x.fr\r\n"), {"seul@x.fr|seul@x.fr|||"}},
        {"N with family name only", Card("N:Dupont\r\n"), {"Dupont||||"}},
        {"group prefix, TYPE and tel: value, lower case",
         "begin:vcard\nitem1.tel;type=CELL:tel:+33 6 11\nitem2.email;type=internet:a@x.fr\nend:vcard\n",
         {"a@x.fr|a@x.fr|+33 6 11||"}},
        {"addresses and numbers in file order, blanks dropped",
         Card("FN:A\r\nEMAIL: un@x.fr \r\nEMAIL:\r\nEMAIL:deux@x.fr\r\nTEL:01\r\nTEL:  \r\nTEL:02\r\n"),
         {"A|un@x.fr,deux@x.fr|01,02||"}},
        {"last ORG (first component) and last TITLE",
         Card("FN:A\r\nORG:Vieux\r\nTITLE:Ancien\r\nORG:ACME;Ventes;Paris\r\nTITLE:Cheffe\r\n"),
         {"A|||ACME|Cheffe"}},
        {"ORG and TITLE alone: dropped", Card("ORG:ACME\r\nTITLE:Cheffe\r\n"), {}},
        {"card without END dropped, next BEGIN starts afresh",
         "BEGIN:VCARD\r\nFN:Perdu\r\nEMAIL:perdu@x.fr\r\nBEGIN:VCARD\r\nFN:Gardé\r\nEND:VCARD\r\n", {"Gardé||||"}},
        // A file cut short keeps what it holds of its last card, and says so.
        {"card never ended", "BEGIN:VCARD\r\nFN:Coupé\r\n", {"Coupé||||", "<coupé>"}},
        {"file cut before the last END",
         Card("FN:Un\r\n") + "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Deux\r\nEMAIL:deux@x.fr\r\nTEL:01 0",
         {"Un||||", "Deux|deux@x.fr|01 0||", "<coupé>"}},
        {"file cut inside a folded line", "BEGIN:VCARD\r\nFN:Jean-\r\n Pi", {"Jean-Pi||||", "<coupé>"}},
        {"file cut before the card held anything", Card("FN:Un\r\n") + "BEGIN:VCARD\r\nVERSION:3.0\r\n",
         {"Un||||", "<coupé>"}},
        {"file cut right after BEGIN", "BEGIN:VCARD", {"<coupé>"}},
        {"END and properties outside a card ignored", "END:VCARD\r\nFN:Dehors\r\n" + Card("FN:Dedans\r\n"),
         {"Dedans||||"}},
        {"escapes: \\n gives CRLF, \\\\ one backslash, \\, a comma",
         Card("FN:Ligne1\\nLigne2\r\nTITLE:C:\\\\dossier\\, bis\r\n"), {"Ligne1\r\nLigne2||||C:\\dossier, bis"}},
        {"a final backslash stays", Card("FN:fin\\\r\n"), {"fin\\||||"}},
        {"malformed lines skipped", Card("FN:Bon\r\nsans deux-points\r\n:EMAIL@x.fr\r\nTEL:03\r\n"),
         {"Bon||03||"}},
        {"folded line (space and tab)", Card("FN:Jean-\r\n Pierre\r\nEMAIL:jp@\r\n\tx.fr\r\n"),
         {"Jean-Pierre|jp@x.fr|||"}},
        {"quoted-printable ISO-8859-1", Card("FN;ENCODING=QUOTED-PRINTABLE;CHARSET=ISO-8859-1:Ren=E9\r\n"),
         {"René||||"}},
        {"quoted-printable UTF-8", Card("FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Ren=C3=A9\r\n"), {"René||||"}},
        {"quoted-printable soft line break", Card("FN;QUOTED-PRINTABLE:Jean=\r\n-Ren=C3=A9\r\n"),
         {"Jean-René||||"}},
        {"quoted-printable with a bad escape", Card("FN;ENCODING=QUOTED-PRINTABLE:a=ZZb=4\r\n"), {"a=ZZb=4||||"}},
        {"two cards, CR LF, LF and CR line ends mixed",
         "BEGIN:VCARD\r\nFN:Un\nEMAIL:un@x.fr\rEND:VCARD\rBEGIN:VCARD\nFN:Deux\r\nEND:VCARD",
         {"Un|un@x.fr|||", "Deux||||"}},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + Card("FN:Premier\r\n"), {"Premier||||"}},
        {"Windows-1252 bytes", Card("FN:Ren\xE9 \x80uros\r\nORG:Soci\xE9t\xE9\r\n"), {"René €uros|||Société|"}},
        {"byte-order mark before Windows-1252 bytes", "\xEF\xBB\xBF" + Card("FN:Ren\xE9\r\n"), {"René||||"}},
        {"vCard 4.0",
         "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Martin;Anne;Marie;Dr;\r\nEMAIL;TYPE=work;PREF=1:anne@x.fr\r\n"
         "TEL;VALUE=uri;TYPE=\"voice,cell\";PREF=1:tel:+33-6-12-34-56-78\r\nORG:ACME;Ventes\r\nEND:VCARD\r\n",
         {"Anne Martin|anne@x.fr|+33-6-12-34-56-78|ACME|"}},
        {"quoted parameter holding \":\"", Card("EMAIL;X-LABEL=\"Bureau: 2e étage\";TYPE=work:bureau@x.fr\r\n"),
         {"bureau@x.fr|bureau@x.fr|||"}},
        {"\"\\;\" inside N and ORG", Card("N:Dupont\\;Martin;Anne;;;\r\nORG:A\\;B;Dept\r\n"),
         {"Anne Dupont;Martin|||A;B|"}},
        {"no card at all", "du texte sans carte\r\n", {}},
        {"empty file", "", {}},
    };
    for (const TReadCase &c : cases)
        EXPECT_EQ(ReadBytes(c.Bytes), c.Expected) << c.Name;
}

TEST(VCardRead, TextWithByteOrderMarkAndNoCard)
{
    QList<TVCardContact> cards;
    // A leading U+FEFF in text is skipped; a card with no name, address or number is dropped and
    // the call returns false, and the list, which still held card A, comes back empty.
    EXPECT_TRUE(ParseVCards(QChar(0xFEFF) + QStringLiteral("BEGIN:VCARD\nFN:A\nEND:VCARD\n"), cards));
    EXPECT_EQ(ShowAll(cards), QStringList{"A||||"});
    EXPECT_FALSE(ParseVCards(QStringLiteral("BEGIN:VCARD\nEND:VCARD\n"), cards));
    EXPECT_TRUE(cards.isEmpty());
}

TEST(VCardWrite, CardsOfAContact)
{
    struct TCase
    {
        const char *Name;
        QString ContactName, Emails, Phones;
        QString Expected;
    };
    // An empty name is written as "Contact"; a name is trimmed and split at its last space into
    // given names and family name; the addresses are split at "; " and at line breaks, and the
    // numbers at commas.
    const TCase cases[] = {
        {"all empty", "", "", "", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Contact\r\nN:Contact;;;;\r\nEND:VCARD\r\n"},
        {"given names before the last space", "  Jean Pierre Dupont ", "", "",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Jean Pierre Dupont\r\nN:Dupont;Jean Pierre;;;\r\nEND:VCARD\r\n"},
        {"special characters escaped", "A;B,C", "", "",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\\;B\\,C\r\nN:A\\;B\\,C;;;;\r\nEND:VCARD\r\n"},
        {"backslash and line break escaped", "C:\\x\r\ny", "", "",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:C:\\\\x\\ny\r\nN:C:\\\\x\\ny;;;;\r\nEND:VCARD\r\n"},
        {"addresses split at \"; \" and lines, numbers at commas", "Anne", "a@x.fr; b@x.fr\r\nc@x.fr", "01 02,06 07",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anne\r\nN:Anne;;;;\r\nEMAIL;TYPE=INTERNET:a@x.fr\r\n"
         "EMAIL;TYPE=INTERNET:b@x.fr\r\nEMAIL;TYPE=INTERNET:c@x.fr\r\nTEL:01 02\r\nTEL:06 07\r\nEND:VCARD\r\n"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(BuildVCard(c.ContactName, c.Emails, c.Phones), c.Expected) << c.Name;
    // "é" is written as its UTF-8 bytes C3 A9.
    EXPECT_EQ(BuildVCardBytes(QStringLiteral("Zoé"), {}, {}),
              QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zo\xC3\xA9\r\nN:Zo\xC3\xA9;;;;\r\nEND:VCARD\r\n"));
}

TEST(VCardWrite, FoldsAt75OctetsWithoutCuttingACharacter)
{
    const QString ascii = QString(200, QLatin1Char('a'));
    // 200 ASCII characters fold into 75, then a space and 74, then a space and 51 (75 + 74 + 51 =
    // 200); a line of exactly 75 octets is not folded.
    const QStringList lines = FoldVCardLine(ascii).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].size(), 75);
    EXPECT_EQ(lines[1], QLatin1Char(' ') + QString(74, QLatin1Char('a')));
    EXPECT_EQ(lines[2], QLatin1Char(' ') + QString(51, QLatin1Char('a')));
    EXPECT_EQ(FoldVCardLine(QString(75, QLatin1Char('b'))), QString(75, QLatin1Char('b')));

    // Characters of 2 and 4 octets straddling each fold point move to the next line.
    struct TCase
    {
        const char *Name;
        QString Line;
        QList<int> Octets; // of each physical line, leading space included
    };
    const QString emoji = QStringLiteral("😀");
    // 73 x plus a 4-octet emoji would be 77 octets, so the emoji moves on: 73, then 1 + 4 + 3 = 8.
    // With 71 x the emoji fits in exactly 75. With 74 x, a 2-octet é would make 76, so the lines
    // are 74, then 1 + 37 × 2 = 75, then 1 + 3 × 2 = 7.
    const TCase cases[] = {
        {"emoji across the first fold", QString(73, QLatin1Char('x')) + emoji + QStringLiteral("fin"), {73, 8}},
        {"emoji right at the limit", QString(71, QLatin1Char('x')) + emoji + QStringLiteral("y"), {75, 2}},
        {"accents across both folds", QString(74, QLatin1Char('x')) + QString(40, QChar(0xE9)), {74, 75, 7}},
    };
    for (const TCase &c : cases) {
        const QString folded = FoldVCardLine(c.Line);
        QList<int> octets;
        QString unfolded;
        for (const QString &line : folded.split(QStringLiteral("\r\n"))) {
            octets << int(line.toUtf8().size());
            // A stateless strict decoder checks each physical line on its own, so any character
            // split across a fold would show as an error.
            QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString text = strict.decode(line.toUtf8()); // decodes only when made a string
            EXPECT_FALSE(strict.hasError()) << c.Name;
            // Continuation lines lose their leading space, so joining them must give back the
            // original line.
            unfolded += unfolded.isEmpty() ? line : line.mid(1);
        }
        EXPECT_EQ(octets, c.Octets) << c.Name;
        EXPECT_EQ(unfolded, c.Line) << c.Name;
    }
}

TEST(VCardWrite, WrittenCardsReadBack)
{
    // The long name mixes an emoji, sixty é, a semicolon and a comma, so the written card must
    // both fold and escape; the addresses are given comma-separated and the numbers
    // semicolon-separated, and both come back split.
    const QString longName = QStringLiteral("Zoé 😀 ") + QString(60, QChar(0xE9)) + QStringLiteral(" Dupont;Ça, va");
    QList<TVCardContact> cards;
    ASSERT_TRUE(ParseVCardBytes(BuildVCardBytes(longName, QStringLiteral("z@x.fr,y@x.fr"), QStringLiteral("01;02")),
                                cards));
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0].DisplayName, longName);
    EXPECT_EQ(cards[0].Emails, (QStringList{"z@x.fr", "y@x.fr"}));
    EXPECT_EQ(cards[0].Phones, (QStringList{"01", "02"}));
}

// A line ending in "=" continues on the next one only when its parameters
// say the value is quoted-printable; the value's own text never does. Each
// card read, written and read again is the same card.
TEST(VCardRead, SoftLineBreaksOnlyWhereTheParametersSaySo)
{
    // A value that merely contains "quoted-printable" or ends in "=" is read as it stands; only an
    // ENCODING parameter in any case, or a bare QUOTED-PRINTABLE parameter, joins the next line.
    const TReadCase cases[] = {
        {"address saying quoted-printable, ending in \"=\"", Card("FN:A\r\nEMAIL:QUOTED-PRINTABLe=\r\nTEL:01\r\n"),
         {"A|QUOTED-PRINTABLe=|01||"}},
        {"the same, file cut after it", "BEGIN:VCARD\nEMAIL:QUOTED-PRINTABLe=",
         {"QUOTED-PRINTABLe=|QUOTED-PRINTABLe=|||", "<coupé>"}},
        {"name saying quoted-printable before END", Card("FN:voir quoted-printable=\r\n"),
         {"voir quoted-printable=||||"}},
        {"ENCODING=QUOTED-PRINTABLE, any case, with a soft line break",
         Card("FN;encoding=Quoted-Printable;CHARSET=UTF-8:Jean=\r\n-Ren=C3=A9\r\nTEL:02\r\n"), {"Jean-René||02||"}},
        {"bare QUOTED-PRINTABLE parameter", Card("FN:B\r\nEMAIL;INTERNET;QUOTED-PRINTABLE:jean=\r\n@x.fr\r\n"),
         {"B|jean@x.fr|||"}},
    };
    for (const TReadCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QStringList read = ReadBytes(c.Bytes);
        ASSERT_EQ(read, c.Expected);
        QList<TVCardContact> cards;
        QString notice;
        // The notice argument lets a cut-short file still return its partial card; that card is
        // rewritten with ';' joining addresses and numbers, which the writer splits again, and it
        // must read back the same.
        ASSERT_TRUE(ParseVCardBytes(c.Bytes, cards, notice));
        const TVCardContact &card = cards.first();
        const QByteArray written = BuildVCardBytes(card.DisplayName, card.Emails.join(QLatin1Char(';')),
                                                   card.Phones.join(QLatin1Char(';')));
        EXPECT_EQ(ReadBytes(written), QStringList{Show(card)}) << written.toStdString();
    }
}

TEST(VCardHelpers, SmallPieces)
{
    // The backslash is doubled, ';' and ',' are escaped, and CRLF, LF and CR each become "\n".
    EXPECT_EQ(EscapeVCardValue(QStringLiteral("a\\b;c,d\r\ne\nf\rg")), QStringLiteral("a\\\\b\\;c\\,d\\ne\\nf\\ng"));
    // The list splits at semicolons, commas and line breaks, trims each piece and drops empty
    // ones.
    EXPECT_EQ(SplitVCardList(QStringLiteral(" a ;;b,\r\n c\t;")), (QStringList{"a", "b", "c"}));
    // "\N" in upper case also becomes CRLF.
    EXPECT_EQ(UnescapeVCardValue(QStringLiteral("a\\Nb\\;c\\\\")), QStringLiteral("a\r\nb;c\\"));
    // Hex escapes are read in either case, and the charset name is trimmed and accepted as "utf8".
    EXPECT_EQ(DecodeQuotedPrintable(QStringLiteral("=c3=a9=3D"), QStringLiteral(" utf8 ")), QStringLiteral("é="));
    // With ISO-8859-1, each byte becomes one character, so the two UTF-8 bytes of é come out as
    // two characters.
    EXPECT_EQ(DecodeVCardCharset("Ren\xC3\xA9", QStringLiteral("ISO-8859-1")), QStringLiteral("RenÃ©"));
    // The FF byte makes the bytes invalid UTF-8, so with no charset all three come out one
    // character each.
    EXPECT_EQ(DecodeVCardCharset("\xC3\xA9\xFF", QString()), QStringLiteral("Ã©ÿ"));
}

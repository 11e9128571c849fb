// Rules of the reading pane's attachments and category chips.

#include "uMessageDisplay.h"
#include "uPaneAttachments.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Lets GoogleTest print QString values as quoted UTF-8 text in failure messages.
inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

TEST(PaneRules, AttachmentCaptions)
{
    // The caption is singular for one attachment and plural otherwise, split over two lines.
    EXPECT_EQ(AttachButtonCaption(1), QStringLiteral("1 pièce\njointe"));
    EXPECT_EQ(AttachButtonCaption(3), QStringLiteral("3 pièces\njointes"));
    const struct
    {
        qint64 Size;
        const char *Caption;
    } sizes[] = {{0, "a.pdf (0 Ko)"}, {1, "a.pdf (1 Ko)"}, {1024, "a.pdf (1 Ko)"}, {1025, "a.pdf (2 Ko)"},
                 {Q_INT64_C(5368709120), "a.pdf (5242880 Ko)"}};
    for (const auto &c : sizes)
        EXPECT_EQ(AttachmentMenuCaption(QStringLiteral("a.pdf"), c.Size), QString::fromUtf8(c.Caption)) << c.Size;
}

// Path separators and characters such as ':' and '?' become '_'. A name starting with '.' or
// matching one of the listed patterns gets a leading '_'. For example, "../../.bashrc" becomes
// ".._.._.bashrc" and then "_.._.._.bashrc".
TEST(PaneRules, NamesOfFilesWrittenToOpen)
{
    const struct
    {
        const char *Name, *Expected;
    } cases[] = {
        {"facture.pdf", "facture.pdf"},
        {"../../.bashrc", "_.._.._.bashrc"},
        {".tolv_manifest", "_.tolv_manifest"},
        {".profile", "_.profile"},
        {"Tolv_restart_4242.sh", "_Tolv_restart_4242.sh"},
        {"tolv_UPDATE_1.bin", "_tolv_UPDATE_1.bin"},
        {"Wendmoor_preview_ABC", "_Wendmoor_preview_ABC"},
        {"Transfert-x1y2z3", "_Transfert-x1y2z3"},
        {"a:b?.txt", "a_b_.txt"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OpenTempFileName(QString::fromUtf8(c.Name)), QString::fromUtf8(c.Expected)) << c.Name;
}

TEST(PaneRules, UniqueNamesInAFolderIgnoreLetterCase)
{
    QTemporaryDir dir;
    // Empty files stand for names already taken in the folder.
    for (const char *existing : {"Rapport.PDF", "rapport (2).pdf", "notes"}) {
        QFile f(QDir(dir.path()).filePath(QString::fromLatin1(existing)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Names clash regardless of letter case. "rapport.pdf" meets "Rapport.PDF" and "rapport
    // (2).pdf", so it gets "(3)" before the extension. A name with no extension gets the number at
    // its end. A free name is kept as given.
    EXPECT_EQ(UniqueFileNameInFolder(dir.path(), QStringLiteral("rapport.pdf")), QStringLiteral("rapport (3).pdf"));
    EXPECT_EQ(UniqueFileNameInFolder(dir.path(), QStringLiteral("NOTES")), QStringLiteral("NOTES (2)"));
    EXPECT_EQ(UniqueFileNameInFolder(dir.path(), QStringLiteral("autre.pdf")), QStringLiteral("autre.pdf"));
}

// Each place is x, y, width. A chip is 34 pixels wider than its given width. The first line starts
// at x 158, right of the add box, with 4-pixel gaps. Lines sit 26 pixels apart from y 1, and the
// height is 25 plus 26 per extra line. For example, 236+74=310 fits in 310 but wraps in 309.
TEST(PaneRules, ChipsWrapOnlyWhenTheyStartRightOfTheAddBox)
{
    const struct
    {
        const char *Name;
        QList<int> Widths;
        int Available;
        QList<QList<int>> Places; // x, y, width
        int Height;
    } cases[] = {
        {"none", {}, 400, {}, 25},
        {"one wider than the panel stays on the first line", {500}, 300, {{158, 1, 534}}, 25},
        {"two that fit", {40, 40}, 400, {{158, 1, 74}, {236, 1, 74}}, 25},
        {"the second goes to a new line at the left edge", {40, 100}, 300, {{158, 1, 74}, {0, 27, 134}}, 51},
        // On a later line a chip starting at or left of 158 never moves on.
        {"later lines", {40, 100, 200, 10}, 300,
         {{158, 1, 74}, {0, 27, 134}, {138, 27, 234}, {0, 53, 44}}, 77},
        {"exactly fitting", {40, 40}, 310, {{158, 1, 74}, {236, 1, 74}}, 25},
        {"one pixel short", {40, 40}, 309, {{158, 1, 74}, {0, 27, 74}}, 51},
    };
    for (const auto &c : cases) {
        int height = 0;
        const QList<TChipPlace> places = LayoutCategoryChips(c.Widths, c.Available, height);
        QList<QList<int>> got;
        for (const TChipPlace &p : places)
            got.append({p.X, p.Y, p.Width});
        EXPECT_EQ(got, c.Places) << c.Name;
        EXPECT_EQ(height, c.Height) << c.Name;
    }
}

TEST(PaneRules, CategoryLists)
{
    // The current list already holds two spellings of one name.
    const QStringList current = {QStringLiteral("Rouge"), QStringLiteral("Projet"), QStringLiteral("rouge")};
    QStringList next;
    // Adding is refused, returning false, when the name is present in any letter case. Otherwise
    // the name is appended at the end.
    EXPECT_FALSE(CategoriesWithAdded(current, QStringLiteral("PROJET"), next));
    ASSERT_TRUE(CategoriesWithAdded(current, QStringLiteral("Vert"), next));
    EXPECT_EQ(next, QStringList({"Rouge", "Projet", "rouge", "Vert"}));
    // Removal drops every case-insensitive match, both "Rouge" and "rouge". An absent name leaves
    // the list unchanged.
    EXPECT_EQ(CategoriesWithout(current, QStringLiteral("ROUGE")), QStringList({"Projet"}));
    EXPECT_EQ(CategoriesWithout(current, QStringLiteral("Absent")), current);
    // Sorted as the user's locale sorts words.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    // Names already present in any case are left out. The rest follow the default locale's order,
    // so "Été" falls between "abricot" and "zèbre".
    EXPECT_EQ(AddableCategories({"zèbre", "Projet", "Été", "abricot", "rouge"}, current),
              QStringList({"abricot", "Été", "zèbre"}));
    // Restores the C locale so later tests do not inherit French ordering.
    QLocale::setDefault(QLocale::c());
}

TEST(PaneRules, MeetingRefusals)
{
    // Empty only when both arguments are true. A false first argument always gives the "lecture
    // seule" text. True then false gives "interdit".
    EXPECT_TRUE(MeetingAnswerRefusal(true, true).isEmpty());
    EXPECT_TRUE(MeetingAnswerRefusal(false, true).contains(QStringLiteral("lecture seule")));
    EXPECT_TRUE(MeetingAnswerRefusal(false, false).contains(QStringLiteral("lecture seule")));
    EXPECT_TRUE(MeetingAnswerRefusal(true, false).contains(QStringLiteral("interdit")));
}

namespace {

// A message of the given body and parts, each part given whole (headers,
// empty line, content).
QByteArray MixedMessage(const QByteArray &AType, const QList<QByteArray> &AParts)
{
    // Every part is preceded by the "b1" delimiter and the message ends with the closing one.
    QByteArray m = "From: Bob <bob@example.org>\r\nTo: alice@example.org\r\nSubject: Parts\r\nMIME-Version: 1.0\r\n"
                   "Content-Type: multipart/" + AType + "; boundary=\"b1\"\r\n\r\n";
    for (const QByteArray &part : AParts)
        m += "--b1\r\n" + part + "\r\n";
    return m + "--b1--\r\n";
}

const QByteArray kPlain = "Content-Type: text/plain; charset=utf-8\r\n\r\nVoir le graphique.";
const QByteArray kSvg = "Content-Type: image/svg+xml\r\nContent-Disposition: inline; filename=\"graphique.svg\"\r\n\r\n"
                        "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
// The content is arbitrary base64, not a real image, since only the part list is checked.
QByteArray Png(const QByteArray &AName, const QByteArray &AHeaders)
{
    // Any bytes: the page is not looked at here.
    return "Content-Type: image/png; name=\"" + AName + "\"\r\n" + AHeaders + "Content-Transfer-Encoding: base64\r\n\r\n"
           + QByteArray("PNG " + AName).toBase64();
}
QByteArray Html(const QByteArray &ABody)
{
    return "Content-Type: text/html; charset=utf-8\r\n\r\n<p>" + ABody + "</p>";
}

} // namespace

// An inline part that the page does not show (no reference to it, a text
// body, a type the views never show) is an attachment, listed to be saved.
TEST(PaneRules, PartsThePageDoesNotShowAreListed)
{
    // Headers that make a PNG part inline with content id logo@x.
    const QByteArray inlineLogo = "Content-ID: <logo@x>\r\nContent-Disposition: inline\r\n";
    const struct
    {
        const char *Name;
        QByteArray Mime;
        QStringList Listed, Inline;
    } cases[] = {
        {"an inline SVG beside a text body", MixedMessage("mixed", {kPlain, kSvg}), {"graphique.svg"}, {}},
        {"a PNG named by the HTML", MixedMessage("related", {Html("<img src=\"cid:logo@x\">"), Png("logo.png", inlineLogo)}),
         {}, {"logo.png"}},
        {"a PNG given by its content id alone, named by the HTML",
         MixedMessage("related", {Html("<img src=\"cid:<logo@x>\">"), Png("logo.png", "Content-ID: <logo@x>\r\n")}),
         {}, {"logo.png"}},
        {"a PNG beside a text body", MixedMessage("mixed", {kPlain, Png("photo.png", inlineLogo)}), {"photo.png"}, {}},
        {"a PNG the HTML does not name",
         MixedMessage("related", {Html("Bonjour <img src=\"cid:autre@x\">"), Png("logo.png", inlineLogo)}),
         {"logo.png"}, {}},
        {"an SVG named by the HTML",
         MixedMessage("related", {Html("<img src=\"cid:g@x\">"),
                                  "Content-Type: image/svg+xml\r\nContent-ID: <g@x>\r\nContent-Disposition: inline; "
                                  "filename=\"g.svg\"\r\n\r\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>"}),
         {"g.svg"}, {}},
        {"a second part with the content id of the first",
         MixedMessage("related", {Html("<img src=\"cid:logo@x\">"), Png("logo.png", inlineLogo),
                                  Png("copie.png", inlineLogo)}),
         {"copie.png"}, {"logo.png"}},
        {"an inline document", MixedMessage("mixed", {kPlain, "Content-Type: application/pdf\r\nContent-Disposition: "
                                                              "inline; filename=\"devis.pdf\"\r\n\r\n%PDF-1"}),
         {"devis.pdf"}, {}},
        {"an attachment named by the HTML stays an attachment",
         MixedMessage("mixed", {Html("<img src=\"cid:logo@x\">"),
                                Png("logo.png", "Content-ID: <logo@x>\r\nContent-Disposition: attachment\r\n")}),
         {"logo.png"}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        // The options give a temporary folder, a page prefix, a host and three flags all false.
        const TMimeDisplay d = PrepareMimeDisplay(c.Mime, {dir.path(), QStringLiteral("tolv-mail://h/"),
                                                          QStringLiteral("h"), false, false, false});
        QStringList listed, shown;
        // Parts are split by IsInline: names shown in the page versus names listed to be saved.
        for (const TAttachmentInfo &part : d.Parts)
            (part.IsInline ? shown : listed) << part.Name;
        EXPECT_EQ(listed, c.Listed);
        EXPECT_EQ(shown, c.Inline);
    }
}

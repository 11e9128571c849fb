// Rules of the reading pane's attachments and category chips.

#include "uPaneAttachments.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

TEST(PaneRules, AttachmentCaptions)
{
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
    for (const char *existing : {"Rapport.PDF", "rapport (2).pdf", "notes"}) {
        QFile f(QDir(dir.path()).filePath(QString::fromLatin1(existing)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(UniqueFileNameInFolder(dir.path(), QStringLiteral("rapport.pdf")), QStringLiteral("rapport (3).pdf"));
    EXPECT_EQ(UniqueFileNameInFolder(dir.path(), QStringLiteral("NOTES")), QStringLiteral("NOTES (2)"));
    EXPECT_EQ(UniqueFileNameInFolder(dir.path(), QStringLiteral("autre.pdf")), QStringLiteral("autre.pdf"));
}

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
    const QStringList current = {QStringLiteral("Rouge"), QStringLiteral("Projet"), QStringLiteral("rouge")};
    QStringList next;
    EXPECT_FALSE(CategoriesWithAdded(current, QStringLiteral("PROJET"), next));
    ASSERT_TRUE(CategoriesWithAdded(current, QStringLiteral("Vert"), next));
    EXPECT_EQ(next, QStringList({"Rouge", "Projet", "rouge", "Vert"}));
    EXPECT_EQ(CategoriesWithout(current, QStringLiteral("ROUGE")), QStringList({"Projet"}));
    EXPECT_EQ(CategoriesWithout(current, QStringLiteral("Absent")), current);
    // Sorted as the user's locale sorts words.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(AddableCategories({"zèbre", "Projet", "Été", "abricot", "rouge"}, current),
              QStringList({"abricot", "Été", "zèbre"}));
    QLocale::setDefault(QLocale::c());
}

TEST(PaneRules, MeetingRefusals)
{
    EXPECT_TRUE(MeetingAnswerRefusal(true, true).isEmpty());
    EXPECT_TRUE(MeetingAnswerRefusal(false, true).contains(QStringLiteral("lecture seule")));
    EXPECT_TRUE(MeetingAnswerRefusal(false, false).contains(QStringLiteral("lecture seule")));
    EXPECT_TRUE(MeetingAnswerRefusal(true, false).contains(QStringLiteral("interdit")));
}

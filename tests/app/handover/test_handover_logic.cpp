// The rows and summaries of the calendar and contact import dialogs, the
// import of cards against the cache, and the line of a received hand-over,
// without widgets.
#include "uException.h"
#include "uHandOverLogic.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Builds a QDateTime from a date and an optional hour and minute, both 0 when left out, so
// At(2026, 12, 24) is midnight.
QDateTime At(int y, int mo, int d, int h = 0, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi));
}

// Each case gives an event's subject, location, start, end, all-day and repeating flags and
// expects the columns subject, start, end and location: an all-day start gets "(journée)" and its
// end shows no time, a repeating event is prefixed with "[répétition]", and an empty subject
// becomes "(sans objet)".
TEST(FileImportRows, EventColumnsByKindOfEvent)
{
    struct Case {
        TFileEvent event;
        QStringList expected;
    } cases[] = {
        {{"Réunion", "Salle 2", At(2026, 3, 9, 14, 5), At(2026, 3, 9, 15, 30), false, false, {}},
         {"Réunion", "09/03/2026 14:05", "09/03/2026 15:30", "Salle 2"}},
        {{"Congés", "", At(2026, 12, 24), At(2026, 12, 26), true, false, {}},
         {"Congés", "24/12/2026 (journée)", "26/12/2026", ""}},
        {{"", "", At(2026, 1, 5, 9), At(2026, 1, 5, 10), false, true, {}},
         {"[répétition] (sans objet)", "05/01/2026 09:00", "05/01/2026 10:00", ""}},
        {{"Point", "", At(2026, 1, 5, 23, 59), At(2026, 1, 6, 0, 0), false, true, {}},
         {"[répétition] Point", "05/01/2026 23:59", "06/01/2026 00:00", ""}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IcsEventColumns(c.event), c.expected) << c.expected.first().toStdString();
}

TEST(FileImportRows, ContactColumnsJoinAddressesAndPhones)
{
    // Addresses and phones are joined with "; ", the organisation fills the fourth column, and the
    // last field, "Cheffe", appears in no column.
    TFileContact card{"Anne Roy", {"anne@a.fr", "roy@b.fr"}, {"01 02", "06 07"}, "ACME", "Cheffe"};
    EXPECT_EQ(VCardContactColumns(card), (QStringList{"Anne Roy", "anne@a.fr; roy@b.fr", "01 02; 06 07", "ACME"}));
    EXPECT_EQ(VCardContactColumns(TFileContact{"Sans", {}, {}, {}, {}}), (QStringList{"Sans", "", "", ""}));
    // The calendar tree's captions begin with a four-character check mark.
    EXPECT_EQ(CalendarChoiceCaption(QStringLiteral("[x] Calendrier")), QStringLiteral("Calendrier"));
    // A caption shorter than the four-character mark gives an empty string, not a partial one.
    EXPECT_EQ(CalendarChoiceCaption(QStringLiteral("ab")), QString());
}

TEST(FileImportSummaries, OnlyCountsAboveZeroAreNamed)
{
    // The imported count is always named, even at zero, while failures are added only when above
    // zero.
    EXPECT_EQ(IcsImportSummary(3, 0), QStringLiteral("3 évènement(s) importéé(s)."));
    EXPECT_EQ(IcsImportSummary(0, 2), QStringLiteral("0 évènement(s) importéé(s), 2 échec(s)."));
    // The counts are given in the order imported, already present, without address, failed; each
    // of the last three adds its clause only when above zero.
    struct Case {
        TVCardImportCounts counts;
        const char *expected;
    } cases[] = {
        {{0, 0, 0, 0}, "0 contact(s) importé(s)."},
        {{2, 1, 0, 0}, "2 contact(s) importé(s), 1 déjà présent(s) (ignoré(s))."},
        {{1, 0, 3, 0}, "1 contact(s) importé(s), 3 sans adresse e-mail (ignoré(s))."},
        {{1, 2, 3, 4},
         "1 contact(s) importé(s), 2 déjà présent(s) (ignoré(s)), 3 sans adresse e-mail (ignoré(s)), 4 échec(s)."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VCardImportSummary(c.counts), QString::fromUtf8(c.expected));
}

TEST(FileImportContacts, CardsWithoutAddressPresentCreatedAndFailed)
{
    const QList<TFileContact> cards{
        {"Sans Adresse", {}, {"01"}, {}, {}},
        {"Blancs", {"  ", ""}, {}, {}, {}},
        {"Déjà", {"deja@ex.fr"}, {}, {}, {}},
        {"", {"nouveau@ex.fr", "autre@ex.fr"}, {"06 00", "07 00"}, "Org", "Titre"},
        {"Refus", {"refus@ex.fr"}, {}, {}, {}},
        {"Second Blanc", {"", "second@ex.fr"}, {}, {}, {}},
    };
    QStringList created, logged, asked;
    TVCardImportHooks hooks;
    hooks.IsPresent = [&](const QString &email) {
        asked << email;
        return email == QLatin1String("deja@ex.fr");
    };
    hooks.Create = [&](const TFileContact &, const QString &name, const QString &email, const QString &phone) {
        if (email == QLatin1String("refus@ex.fr"))
            throw Exception(QStringLiteral("quota atteint"));
        created << name + '|' + email + '|' + phone;
    };
    hooks.Log = [&](const QString &line) { logged << line; };
    const TVCardImportCounts counts = ImportVCardContacts(cards, hooks);
    // These are "Sans Adresse" and "Blancs": addresses that are empty or only spaces count as no
    // address.
    EXPECT_EQ(counts.NoAddress, 2);
    EXPECT_EQ(counts.Present, 1);
    EXPECT_EQ(counts.Imported, 2);
    EXPECT_EQ(counts.Failed, 1);
    // A card without a name is created under its first address, with its first phone.
    EXPECT_EQ(created, (QStringList{"nouveau@ex.fr|nouveau@ex.fr|06 00", "Second Blanc|second@ex.fr|"}));
    EXPECT_EQ(logged, (QStringList{"Erreur import contact \"Refus\" : quota atteint"}));
    EXPECT_EQ(asked, (QStringList{"deja@ex.fr", "nouveau@ex.fr", "refus@ex.fr", "second@ex.fr"}));
}

// The line names the kind and the length of what was handed over, never
// its text: a "mailto:" URL carries a whole message, a path the user's files.
TEST(HandOverLine, KindAndLengthOnly)
{
    // The body holds words that must not leak into the line; the check at the end of each case
    // looks for them.
    const QString body = QStringLiteral("mailto:ami@example.org?subject=Paie&body=Mot%20de%20passe%20%3A%20Z9x");
    const struct
    {
        QString Argument;
        QString Kind;
    } cases[] = {
        {body, QStringLiteral("lien mailto")},
        {QStringLiteral("/home/ana/Documents/Licenciement Dupont.eml"), QStringLiteral("message (.eml)")},
        {QStringLiteral("/home/ana/Bilan secret.MSG"), QStringLiteral("message (.msg)")},
        {QStringLiteral("/home/ana/carte.vcf"), QStringLiteral("fichier de contacts")},
        {QStringLiteral("/home/ana/rdv.ics"), QStringLiteral("fichier de calendrier")},
        {QStringLiteral("/run/user/1000/Tolv/mapi/d.tolvmapi"), QStringLiteral("demande d'envoi")},
        {QStringLiteral("/home/ana/notes.txt"), QStringLiteral("fichier")},
    };
    for (const auto &c : cases) {
        const QString line = HandOverReceivedLine(c.Argument);
        // The length is the argument's QString size, and the kind follows the extension whatever
        // its case, as ".MSG" shows.
        EXPECT_EQ(line, QStringLiteral("Transmission reçue : %1, %2 caractère(s)").arg(c.Kind).arg(c.Argument.size()))
            << c.Argument.toStdString();
        // Splits the argument on path and URL separators and checks that no piece longer than
        // three characters shows up in the line; "mailto" is exempt because the kind itself names
        // it.
        for (const QString &piece : c.Argument.split(QRegularExpression(QStringLiteral("[/ .:?&=%]")), Qt::SkipEmptyParts))
            if (piece.size() > 3 && piece.compare(QLatin1String("mailto"), Qt::CaseInsensitive) != 0)
                EXPECT_FALSE(line.contains(piece, Qt::CaseInsensitive)) << piece.toStdString();
    }
}

} // namespace

// The local part of a recipient search, run on the user-interface thread at
// each pause in typing: the collected addresses (2,000 live entries, the
// most the list keeps) and the contacts cache of the mailbox (5,000 rows),
// each giving at most 8 entries. The whole should stay under 5 ms, for a
// term that matches many entries and for one that matches few.

#include "uCollectedContactsRules.h"
#include "uComposeRecipientsLogic.h"

#include <benchmark/benchmark.h>

namespace {

const char *const kFirst[] = {"Anne", "Bruno", "Claire", "Denis", "Élise", "François", "Gaëlle", "Hugo",
                              "Inès", "Julien", "Karim", "Léa", "Marc", "Nadia", "Olivier", "Pauline"};
const char *const kLast[] = {"Martin", "Bernard", "Dubois", "Thomas", "Robert", "Richard", "Petit", "Durand",
                             "Leroy", "Moreau", "Simon", "Laurent", "Lefèvre", "Michel", "Garcia", "David"};

QString Person(int AIndex)
{
    return QString::fromUtf8(kFirst[AIndex % 16]) + QLatin1Char(' ') + QString::fromUtf8(kLast[(AIndex / 16) % 16])
           + QLatin1Char(' ') + QString::number(AIndex);
}

QString Address(int AIndex, const char *ADomain)
{
    return QStringLiteral("%1.%2.%3@%4")
        .arg(QString::fromUtf8(kFirst[AIndex % 16]).toLower(), QString::fromUtf8(kLast[(AIndex / 16) % 16]).toLower())
        .arg(AIndex)
        .arg(QLatin1String(ADomain));
}

const TCollectedList &Collected()
{
    static const TCollectedList list = [] {
        TCollectedList l;
        for (int i = 0; i < 2000; ++i)
            l.append({Address(i, "exemple.fr"), i % 3 ? Person(i) : QString(), 1 + i % 40, 1'700'000'000 + i,
                      1'700'000'000 + i, false});
        return l;
    }();
    return list;
}

const QList<TContactRow> &Contacts()
{
    static const QList<TContactRow> rows = [] {
        QList<TContactRow> r;
        for (int i = 0; i < 5000; ++i)
            r.append({QString::number(i), Person(i + 7), Address(i + 7, "societe.example") + QStringLiteral("; ")
                                                             + Address(i, "perso.example"),
                      QString()});
        return r;
    }();
    return rows;
}

void BM_LocalRecipientSearch(benchmark::State &AState, const char *ATerm)
{
    const QString term = QString::fromUtf8(ATerm);
    const TCollectedList &collected = Collected();
    const QList<TContactRow> &contacts = Contacts();
    for (auto _ : AState) {
        TNameEmails matches = CollectedMatches(SearchCollectedList(collected, term, kAutocompleteMax));
        matches += ContactCacheMatches(contacts, term);
        benchmark::DoNotOptimize(matches);
    }
}

} // namespace

// "ma" is in many names and addresses; "zz" in none (every row is read).
BENCHMARK_CAPTURE(BM_LocalRecipientSearch, many_matches, "ma")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LocalRecipientSearch, no_match, "zz")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LocalRecipientSearch, one_address, "claire.dubois.1234")->Unit(benchmark::kMicrosecond);

// The message list's rebuild rules over a page of 100,000 varied rows from
// two accounts: the client-side filters, the sort by a column and the
// grouping of conversations, each step alone and the three in a row as the
// list does them. Times in milliseconds per run.

#include "uListFilters.h"
#include "uMailboxTypes.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

namespace {

constexpr int kRows = 100000;

TMailboxEntry &Account(int AIndex)
{
    static TMailboxEntry accounts[2];
    accounts[0].Email = QStringLiteral("claire@example.org");
    accounts[1].Email = QStringLiteral("service@example.org");
    return accounts[AIndex];
}

const TMessageRows &Rows()
{
    static const TMessageRows rows = [] {
        static const char *const senders[] = {"Paul Martin", "anne leroy", "Service facturation", "Élodie Roux",
                                              "marc petit", "Équipe projet", "Zoé Bernard", "noreply"};
        static const char *const words[] = {"Devis", "réunion", "Facture", "planning", "Re:", "TR:", "budget",
                                            "équipe", "chantier", "Lyon", "rapport", "suivi", "Noël"};
        static const char *const categories[] = {"", "", "", "Client X", "Projet Alpha; Client X", "Rouge foncé",
                                                 "Bleu; Vert; Jaune"};
        static const char *const flags[] = {"notFlagged", "notFlagged", "notFlagged", "flagged", "complete"};
        QRandomGenerator random(42);
        TMessageRows out;
        out.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            TMessageRow r;
            r.Mailbox = &Account(i % 2);
            r.MsgId = QStringLiteral("AAMkAGI2%1").arg(i, 8, 10, QLatin1Char('0'));
            r.FromName = QString::fromUtf8(senders[random.bounded(8)]);
            QString subject;
            for (int w = 0, n = 2 + random.bounded(6); w < n; ++w)
                subject += QString::fromUtf8(words[random.bounded(13)]) + QLatin1Char(' ');
            r.Subject = subject.trimmed();
            r.ReceivedRaw = QStringLiteral("2026-%1-%2T%3:%4:%5Z")
                                .arg(1 + random.bounded(12), 2, 10, QLatin1Char('0'))
                                .arg(1 + random.bounded(28), 2, 10, QLatin1Char('0'))
                                .arg(random.bounded(24), 2, 10, QLatin1Char('0'))
                                .arg(random.bounded(60), 2, 10, QLatin1Char('0'))
                                .arg(random.bounded(60), 2, 10, QLatin1Char('0'));
            r.Categories = QString::fromUtf8(categories[random.bounded(7)]);
            r.FlagStatus = QString::fromLatin1(flags[random.bounded(5)]);
            r.HasAttachment = random.bounded(4) == 0;
            r.Unread = random.bounded(3) == 0;
            // Conversations of one to six messages.
            r.ConversationId = QStringLiteral("conv-%1").arg(i / (1 + i % 6));
            out.append(std::move(r));
        }
        return out;
    }();
    return rows;
}

// The follow-up filter "Sans suivi": it keeps the rows without a flag, about
// three in five (59,690 of the 100,000).
TListFilters Filters()
{
    TListFilters f;
    f.FlagChoice = 3;
    return f;
}

QHash<QString, bool> Expanded()
{
    QHash<QString, bool> expanded;
    for (int i = 0; i < kRows; i += 50)
        expanded.insert(QStringLiteral("conv-%1").arg(i), true);
    return expanded;
}

void BM_Filter(benchmark::State &AState)
{
    const TMessageRows &rows = Rows();
    const TListFilters filters = Filters();
    for (auto _ : AState)
        benchmark::DoNotOptimize(RowsPassingFilters(rows, filters));
}

void BM_Sort(benchmark::State &AState)
{
    const TMessageRows &rows = Rows();
    const QList<int> kept = RowsPassingFilters(rows, Filters());
    const int column = int(AState.range(0));
    for (auto _ : AState) {
        QList<int> order = kept;
        SortRowOrder(rows, order, column, true);
        benchmark::DoNotOptimize(order);
    }
}

void BM_Group(benchmark::State &AState)
{
    const TMessageRows &rows = Rows();
    QList<int> order = RowsPassingFilters(rows, Filters());
    SortRowOrder(rows, order, 4, true);
    const QHash<QString, bool> expanded = Expanded();
    for (auto _ : AState)
        benchmark::DoNotOptimize(BuildListEntries(rows, order, true, expanded));
}

// The three steps in a row, as after a filter change and a click on "Sujet".
void BM_FilterSortGroup(benchmark::State &AState)
{
    const TMessageRows &rows = Rows();
    const TListFilters filters = Filters();
    const QHash<QString, bool> expanded = Expanded();
    for (auto _ : AState) {
        QList<int> order = RowsPassingFilters(rows, filters);
        SortRowOrder(rows, order, 4, true);
        benchmark::DoNotOptimize(BuildListEntries(rows, order, true, expanded));
    }
}

// The same without a filter: all 100,000 rows sorted by "Sujet" and grouped.
void BM_AllSortGroup(benchmark::State &AState)
{
    const TMessageRows &rows = Rows();
    const QHash<QString, bool> expanded = Expanded();
    for (auto _ : AState) {
        QList<int> order = AllRows(rows);
        SortRowOrder(rows, order, 4, true);
        benchmark::DoNotOptimize(BuildListEntries(rows, order, true, expanded));
    }
}

} // namespace

BENCHMARK(BM_Filter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort)->Arg(3)->Arg(4)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Group)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterSortGroup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllSortGroup)->Unit(benchmark::kMillisecond);

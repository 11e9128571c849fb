/*
 * Rules that change a list of collected addresses in memory. None of them touches settings or the
 * network, and each takes the current time from its caller. An entry is keyed by its cleaned,
 * lower-case address. Deleting an entry turns it into a mark that keeps the address and a fresh
 * Updated time. Merges compare Updated first, then Count. A mark therefore outweighs an older live
 * copy on another workstation, until pruning drops it. The same list is written as TAB-separated
 * lines for storage and as a JSON array for exchange.
 */
#include "uCollectedContactsRules.h"

#include "uJsonUtils.h"

#include <QSet>
#include <QStringList>
#include <algorithm>
#include <limits>

namespace {

// A JSON number as a whole number (a fraction is cut); ADefault for anything else.
qint64 NumberOr(const TJson &AObject, const char *AKey, qint64 ADefault)
{
    // Example: 12.9 gives 12. An unsigned value above qint64's maximum gives that maximum. 1e30, a
    // string or a missing key gives ADefault.
    const auto it = AObject.find(AKey);
    if (it == AObject.end())
        return ADefault;
    if (it->is_number_integer())
        return it->get<qint64>();
    if (it->is_number_unsigned())
        return qint64(std::min<quint64>(it->get<quint64>(), quint64(std::numeric_limits<qint64>::max())));
    if (it->is_number_float()) {
        const double d = it->get<double>();
        // The range check comes before the cast, because converting an out-of-range double to an
        // integer is undefined.
        if (d >= double(std::numeric_limits<qint64>::min()) && d <= double(std::numeric_limits<qint64>::max()))
            return qint64(d);
    }
    return ADefault;
}

// A server's count may not fit in an int. Example: 5000000000 becomes 2147483647.
int ClampCount(qint64 AValue)
{
    return int(std::clamp<qint64>(AValue, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QString KeyOf(const QString &AEmail)
{
    return CleanCollectedField(AEmail).toLower();
}

// Email and Last are kept. Updated is set to ANow so the mark wins the merge against an older live
// copy of the same address.
void MakeMark(TCollectedEntry &AEntry, qint64 ANow)
{
    AEntry.Name.clear();
    AEntry.Count = 0;
    AEntry.Updated = ANow;
    AEntry.Deleted = true;
}

} // namespace

QString CleanCollectedField(const QString &AText)
{
    QString s = AText;
    // TAB and LF separate the stored fields and lines, so they must never occur inside a field.
    for (QChar &c : s)
        if (c == u'\t' || c == u'\r' || c == u'\n')
            c = u' ';
    return s.trimmed();
}

bool IsValidCollectedAddress(const QString &AEmail)
{
    // Only the first "@" is checked. Example: "a@b" is valid (index 1 of 3), while "@b", "a@" and
    // "a @b" are not.
    const qsizetype at = AEmail.indexOf(u'@');
    return at >= 1 && at < AEmail.size() - 1 && !AEmail.contains(u' ');
}

int IndexOfCollectedAddress(const TCollectedList &AList, const QString &AEmail)
{
    // The match is exact and case-sensitive, so callers pass the key form from KeyOf.
    for (int i = 0; i < AList.size(); ++i)
        if (AList[i].Email == AEmail)
            return i;
    return -1;
}

QString CollectedListToText(const TCollectedList &AList)
{
    QString text;
    for (const TCollectedEntry &e : AList) {
        text += e.Email + u'\t' + e.Name + u'\t' + QString::number(e.Count) + u'\t' + QString::number(e.Last)
                + u'\t' + QString::number(e.Updated) + u'\t' + (e.Deleted ? u'1' : u'0') + u'\n';
    }
    return text;
}

TCollectedList CollectedListFromText(const QString &AText)
{
    TCollectedList list;
    // The empty piece after the final LF has fewer than four fields and is skipped.
    for (const QString &line : AText.split(u'\n')) {
        const QStringList f = line.split(u'\t');
        if (f.size() < 4 || f[0].trimmed().isEmpty())
            continue;
        TCollectedEntry e;
        e.Email = f[0].trimmed().toLower();
        e.Name = f[1];
        bool ok = false;
        e.Count = f[2].toInt(&ok);
        // Example: a count field of "x" reads as 1, so the entry still counts as used once.
        if (!ok)
            e.Count = 1;
        e.Last = f[3].toLongLong(&ok);
        if (!ok)
            e.Last = 0;
        // Lines with only four fields have no update time and take the last use instead.
        e.Updated = f.size() > 4 ? f[4].toLongLong(&ok) : 0;
        if (f.size() <= 4 || !ok)
            e.Updated = e.Last;
        // Only a sixth field of exactly "1" marks a deletion.
        e.Deleted = f.size() > 5 && f[5] == QLatin1String("1");
        list.append(e);
    }
    return list;
}

QString CollectedContactsToJson(const TCollectedList &AList)
{
    TJson array = TJson::array();
    for (const TCollectedEntry &e : AList) {
        TJson o = TJson::object();
        o["e"] = e.Email.toStdString();
        o["n"] = e.Name.toStdString();
        o["c"] = e.Count;
        o["l"] = e.Last;
        o["u"] = e.Updated;
        // The mark is written as the number 0 or 1. The merge accepts either a number or a
        // boolean.
        o["d"] = e.Deleted ? 1 : 0;
        array.push_back(std::move(o));
    }
    // The bytes are read as Latin-1, which matches them one for one only while the written JSON is
    // ASCII.
    return QString::fromLatin1(WriteJson(array));
}

void PruneCollectedList(TCollectedList &AList, qint64 ANow)
{
    // Example: ANow 20000000 gives the cutoff 4448000, so a mark updated at 4000000 is removed.
    const qint64 oldest = ANow - kCollectedMarkLifetimeSecs;
    AList.removeIf([oldest](const TCollectedEntry &e) { return e.Deleted && e.Updated < oldest; });
    int live = int(std::count_if(AList.cbegin(), AList.cend(), [](const TCollectedEntry &e) { return !e.Deleted; }));
    while (live > kCollectedMaxLive) {
        int pick = -1;
        // The strict < keeps the first of entries with equal Last. Each pass of the loop turns one
        // live entry into a mark.
        for (int i = 0; i < AList.size(); ++i)
            if (!AList[i].Deleted && (pick < 0 || AList[i].Last < AList[pick].Last))
                pick = i;
        MakeMark(AList[pick], ANow);
        --live;
    }
}

bool RecordCollectedUse(TCollectedList &AList, const QString &AName, const QString &AEmail, qint64 ANow)
{
    const QString email = KeyOf(AEmail);
    if (!IsValidCollectedAddress(email))
        return false;
    QString name = CleanCollectedField(AName);
    if (name.compare(email, Qt::CaseInsensitive) == 0)
        name.clear();
    const int i = IndexOfCollectedAddress(AList, email);
    if (i < 0) {
        AList.append({email, name, 1, ANow, ANow, false});
        return true;
    }
    TCollectedEntry &e = AList[i];
    // A revived mark starts again at count 1 and takes the new name, even an empty one.
    if (e.Deleted) {
        e.Deleted = false;
        e.Count = 1;
        e.Name = name;
    } else {
        // The count stops at int's maximum instead of overflowing.
        e.Count = e.Count < std::numeric_limits<int>::max() ? e.Count + 1 : e.Count;
        if (!name.isEmpty())
            e.Name = name;
    }
    // Both times move to now, so this use wins the next merge.
    e.Last = ANow;
    e.Updated = ANow;
    return true;
}

QList<TCollectedContact> SearchCollectedList(const TCollectedList &AList, const QString &ATerm, int AMax)
{
    const QString term = ATerm.trimmed().toLower();
    // An empty term or a non-positive AMax returns nothing, rather than every entry.
    if (term.isEmpty() || AMax <= 0)
        return {};
    QList<const TCollectedEntry *> hits;
    for (const TCollectedEntry &e : AList)
        if (!e.Deleted && (e.Email.contains(term) || e.Name.contains(term, Qt::CaseInsensitive)))
            hits.append(&e);
    // Example: two entries with count 5 and Last 100 and 200 put the one at 200 first.
    const auto before = [](const TCollectedEntry *a, const TCollectedEntry *b) {
        return a->Count != b->Count ? a->Count > b->Count : a->Last > b->Last;
    };
    QList<TCollectedContact> out;
    // Only the best AMax are ordered. Example: 300 hits with AMax 10 sort only 10.
    if (hits.size() > AMax) {
        std::partial_sort(hits.begin(), hits.begin() + AMax, hits.end(), before);
        hits.resize(AMax);
    } else {
        std::sort(hits.begin(), hits.end(), before);
    }
    out.reserve(hits.size());
    for (const TCollectedEntry *e : hits)
        out.append({e->Name, e->Email});
    return out;
}

QList<TCollectedContactInfo> ListCollectedLive(const TCollectedList &AList)
{
    QList<TCollectedContactInfo> out;
    for (const TCollectedEntry &e : AList)
        if (!e.Deleted)
            out.append({e.Name, e.Email, e.Count, QDateTime::fromSecsSinceEpoch(e.Last).toLocalTime()});
    // The sort is stable, so entries with equal keys, ignoring case, keep their list order.
    std::stable_sort(out.begin(), out.end(), [](const TCollectedContactInfo &a, const TCollectedContactInfo &b) {
        const QString &ka = a.Name.isEmpty() ? a.Email : a.Name;
        const QString &kb = b.Name.isEmpty() ? b.Email : b.Name;
        return ka.compare(kb, Qt::CaseInsensitive) < 0;
    });
    return out;
}

bool EditCollectedEntry(TCollectedList &AList, const QString &AOldEmail, const QString &AName,
                        const QString &ANewEmail, qint64 ANow, QString &AError)
{
    const QString oldEmail = KeyOf(AOldEmail);
    const QString newEmail = KeyOf(ANewEmail);
    const QString name = CleanCollectedField(AName);
    AError.clear();
    if (!IsValidCollectedAddress(newEmail)) {
        AError = QStringLiteral("Adresse courriel invalide.");
        return false;
    }
    const int i = IndexOfCollectedAddress(AList, oldEmail);
    // A mark counts as not found.
    if (i < 0 || AList[i].Deleted) {
        AError = QStringLiteral("Adresse introuvable (supprimée entre-temps ?).");
        return false;
    }
    // The same address changes only the name, which may become empty, and Updated. Count and Last
    // stay.
    if (newEmail == oldEmail) {
        AList[i].Name = name;
        AList[i].Updated = ANow;
        return true;
    }
    const int target = IndexOfCollectedAddress(AList, newEmail);
    // A live target is refused. A mark at the target is overwritten, so the list keeps one entry
    // per address.
    if (target >= 0 && !AList[target].Deleted) {
        AError = QStringLiteral("Cette adresse existe déjà dans la liste.");
        return false;
    }
    // The moved entry keeps its count and last use. The old address becomes a mark, so other
    // workstations drop it too.
    const TCollectedEntry moved{newEmail, name, AList[i].Count, AList[i].Last, ANow, false};
    MakeMark(AList[i], ANow);
    if (target >= 0)
        AList[target] = moved;
    else
        AList.append(moved);
    return true;
}

bool DeleteCollectedEntry(TCollectedList &AList, const QString &AEmail, qint64 ANow)
{
    const int i = IndexOfCollectedAddress(AList, KeyOf(AEmail));
    // Deleting a mark, or an unknown address, changes nothing and returns false.
    if (i < 0 || AList[i].Deleted)
        return false;
    MakeMark(AList[i], ANow);
    return true;
}

bool ClearCollectedList(TCollectedList &AList, qint64 ANow)
{
    bool any = false;
    for (TCollectedEntry &e : AList)
        if (!e.Deleted) {
            MakeMark(e, ANow);
            any = true;
        }
    return any;
}

bool MergeCollectedJson(TCollectedList &AList, const QString &AJson, bool &APushBack)
{
    APushBack = false;
    if (AJson.trimmed().isEmpty())
        return false;
    const TJson array = ParseJson(AJson.toUtf8());
    if (!array.is_array())
        return false;
    // Holds the addresses the server sent, used afterwards to find local ones it lacks.
    QSet<QString> seen;
    for (const TJson &item : array) {
        if (!item.is_object())
            continue;
        const auto e = item.find("e");
        if (e == item.end() || !e->is_string())
            continue;
        TCollectedEntry received;
        received.Email = KeyOf(JsonText(e->get<std::string>()));
        if (!IsValidCollectedAddress(received.Email))
            continue;
        const auto n = item.find("n");
        received.Name = n != item.end() && n->is_string() ? CleanCollectedField(JsonText(n->get<std::string>()))
                                                          : QString();
        // A missing count reads 0, a missing last use 0, and a missing update time the last use.
        received.Count = ClampCount(NumberOr(item, "c", 0));
        received.Last = NumberOr(item, "l", 0);
        received.Updated = NumberOr(item, "u", received.Last);
        const auto d = item.find("d");
        // A string under "d" reads as 0 through NumberOr, so it is no mark.
        received.Deleted = d != item.end() && ((d->is_boolean() && d->get<bool>()) || NumberOr(item, "d", 0) != 0);
        seen.insert(received.Email);

        const int i = IndexOfCollectedAddress(AList, received.Email);
        if (i < 0) {
            // An unknown address is appended as received, even when it is a mark.
            AList.append(received);
            continue;
        }
        TCollectedEntry &local = AList[i];
        // Example: local Updated 100 with count 3 against received 100 with count 2 keeps the
        // local entry and asks for a push back. Equal times and counts change nothing.
        if (received.Updated > local.Updated || (received.Updated == local.Updated && received.Count > local.Count))
            local = received;
        else if (local.Updated > received.Updated || local.Count > received.Count)
            APushBack = true;
    }
    // One local address missing from the server's list is enough to push back.
    for (const TCollectedEntry &local : AList)
        if (!seen.contains(local.Email)) {
            APushBack = true;
            break;
        }
    return true;
}

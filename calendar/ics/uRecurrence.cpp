/*
 * Converts TRecurrenceRule to and from the Graph "pattern"/"range" JSON pair, describes a rule in
 * French, and decides whether an edit goes to one occurrence or to the whole series. The shared
 * tables number days from Sunday (0) to Saturday (6), the same order used for DaysOfWeek and
 * WeekIndexDayOfWeek. Reading JSON starts from DefaultRecurrenceRule and fills in defaults for
 * every missing field, so a rule returned with true is always complete.
 */
#include "uRecurrence.h"

#include "uCalZone.h"

#include <QStringList>

namespace {

const char *const kGraphDays[7] = {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};
const char *const kFrenchDays[7] = {"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"};
// Follows TRecWeekIndex order, with "last" at 4.
const char *const kGraphIndexes[5] = {"first", "second", "third", "fourth", "last"};
const char *const kFrenchOrdinals[5] = {"1er", "2e", "3e", "4e", "dernier"};
const char *const kFrenchMonths[12] = {"janvier", "février", "mars", "avril", "mai", "juin",
                                       "juillet", "août", "septembre", "octobre", "novembre", "décembre"};
// Starts at rptDaily, so a pattern's name sits at its type value minus one.
const char *const kPatternNames[6] = {"daily", "weekly", "absoluteMonthly",
                                      "relativeMonthly", "absoluteYearly", "relativeYearly"};

std::string Utf8(const QString &AText)
{
    return AText.toStdString();
}

// A Graph date ("2024-03-15", possibly followed by a time) as a date.
QDate ReadGraphDate(const TJson &AObject, const char *AName)
{
    const auto it = AObject.find(AName);
    if (it == AObject.end() || !it->is_string())
        return {};
    const QString text = JsonText(it->get<std::string>()).trimmed();
    QDate d = QDate::fromString(text.left(10), Qt::ISODate);
    return d;
}

} // namespace

// Interval 1 and the fixed zone are set; every other field keeps the default from TRecurrenceRule.
TRecurrenceRule DefaultRecurrenceRule()
{
    TRecurrenceRule r;
    r.Interval = 1;
    r.TimeZone = kRomanceTimeZone;
    return r;
}

// Returns an empty string for an index outside 0..6.
QString GraphDayName(int AIndex)
{
    return AIndex >= 0 && AIndex < 7 ? QString::fromLatin1(kGraphDays[AIndex]) : QString();
}

QString FrenchDayName(int AIndex)
{
    return AIndex >= 0 && AIndex < 7 ? QString::fromUtf8(kFrenchDays[AIndex]) : QString();
}

// Out-of-range months are clamped, not rejected: 0 gives "janvier" and 13 gives "décembre".
QString FrenchMonthName(int AMonth)
{
    return QString::fromUtf8(kFrenchMonths[std::clamp(AMonth, 1, 12) - 1]);
}

QString FrenchOrdinal(TRecWeekIndex AIndex)
{
    return QString::fromUtf8(kFrenchOrdinals[std::clamp(static_cast<int>(AIndex), 0, 4)]);
}

// Case-insensitive, so "Monday" gives 1. An unknown name gives -1.
int GraphDayIndex(const QString &AName)
{
    for (int i = 0; i < 7; ++i)
        if (AName.compare(QLatin1String(kGraphDays[i]), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// On a false return, AIndex is left as it was, so the caller's default stays in place.
bool GraphWeekIndexFromName(const QString &AName, TRecWeekIndex &AIndex)
{
    for (int i = 0; i < 5; ++i)
        if (AName.compare(QLatin1String(kGraphIndexes[i]), Qt::CaseInsensitive) == 0) {
            AIndex = static_cast<TRecWeekIndex>(i);
            return true;
        }
    return false;
}

// Listed Sunday first: Monday and Sunday give "dimanche, lundi".
QString FrenchWeekdayList(const TRecurrenceRule &ARule)
{
    QStringList days;
    for (int i = 0; i < 7; ++i)
        if (ARule.DaysOfWeek[i])
            days << FrenchDayName(i);
    return days.join(QStringLiteral(", "));
}

TJson RecurrenceToGraphJson(const TRecurrenceRule &ARule)
{
    // rptNone gives a default-constructed TJson, not an object.
    if (ARule.PatternType == rptNone)
        return TJson();
    const int p = static_cast<int>(ARule.PatternType);
    TJson pattern = TJson::object();
    pattern["type"] = kPatternNames[p - 1];
    pattern["interval"] = ARule.Interval > 0 ? ARule.Interval : 1;
    if (ARule.PatternType == rptWeekly) {
        TJson days = TJson::array();
        for (int i = 0; i < 7; ++i)
            if (ARule.DaysOfWeek[i])
                days.push_back(kGraphDays[i]);
        pattern["daysOfWeek"] = days;
        // The week start is always written as "monday"; it is never taken from the rule.
        pattern["firstDayOfWeek"] = "monday";
    }
    if (ARule.PatternType == rptAbsoluteMonthly || ARule.PatternType == rptAbsoluteYearly)
        pattern["dayOfMonth"] = ARule.DayOfMonth;
    // Graph expects an array even for the single relative day. The array is empty when
    // WeekIndexDayOfWeek is outside 0..6.
    if (ARule.PatternType == rptRelativeMonthly || ARule.PatternType == rptRelativeYearly) {
        pattern["index"] = kGraphIndexes[std::clamp(static_cast<int>(ARule.WeekIndex), 0, 4)];
        TJson days = TJson::array();
        if (ARule.WeekIndexDayOfWeek >= 0 && ARule.WeekIndexDayOfWeek <= 6)
            days.push_back(kGraphDays[ARule.WeekIndexDayOfWeek]);
        pattern["daysOfWeek"] = days;
    }
    if (ARule.PatternType == rptAbsoluteYearly || ARule.PatternType == rptRelativeYearly)
        pattern["month"] = ARule.Month;

    TJson range = TJson::object();
    switch (ARule.RangeType) {
    case rrtEndDate:
        range["type"] = "endDate";
        range["endDate"] = Utf8(ARule.RangeEndDate.toString(QStringLiteral("yyyy-MM-dd")));
        break;
    case rrtNumbered:
        range["type"] = "numbered";
        range["numberOfOccurrences"] = ARule.NumberOfOccurrences > 0 ? ARule.NumberOfOccurrences : 1;
        break;
    default:
        range["type"] = "noEnd";
        break;
    }
    // startDate is always written; endDate is written only for an end-date range.
    range["startDate"] = Utf8(ARule.RangeStartDate.toString(QStringLiteral("yyyy-MM-dd")));
    // Events are written in the local zone (as event saving writes their
    // times), so the series is said to recur in that zone.
    QString zone = QString::fromUtf8(QTimeZone::ianaIdToWindowsId(CalLocalZone()->Id().toUtf8()));
    // An IANA id with no Windows mapping falls back to kRomanceTimeZone.
    if (zone.isEmpty())
        zone = kRomanceTimeZone;
    range["recurrenceTimeZone"] = Utf8(zone);

    TJson result = TJson::object();
    result["pattern"] = pattern;
    result["range"] = range;
    return result;
}

// A null, non-object or incomplete value returns false, and the rule is left at its defaults.
bool RecurrenceFromGraphJson(const TJson *AValue, TRecurrenceRule &ARule)
{
    ARule = DefaultRecurrenceRule();
    if (!AValue || !AValue->is_object())
        return false;
    const auto pit = AValue->find("pattern");
    const auto rit = AValue->find("range");
    if (pit == AValue->end() || !pit->is_object() || rit == AValue->end() || !rit->is_object())
        return false;
    const TJson &pattern = *pit;
    const TJson &range = *rit;

    const QString type = JsonStr(pattern, QStringLiteral("type"), QString());
    TRecPatternType pt = rptNone;
    for (int i = 0; i < 6; ++i)
        if (type.compare(QLatin1String(kPatternNames[i]), Qt::CaseInsensitive) == 0)
            pt = static_cast<TRecPatternType>(i + 1);
    if (pt == rptNone)
        return false;
    ARule.PatternType = pt;
    // The interval is taken as given, with 1 only when the member is missing.
    ARule.Interval = JsonInt(pattern, QStringLiteral("interval"), 1);

    const auto dit = pattern.find("daysOfWeek");
    if (dit != pattern.end() && dit->is_array()) {
        // Set to -1 only when the array is present. The first recognised name becomes the relative
        // day; if no name is recognised, it stays -1.
        ARule.WeekIndexDayOfWeek = -1;
        for (const TJson &e : *dit) {
            if (!e.is_string())
                continue;
            const int idx = GraphDayIndex(JsonText(e.get<std::string>()));
            if (idx < 0)
                continue;
            ARule.DaysOfWeek[idx] = true;
            if (ARule.WeekIndexDayOfWeek < 0)
                ARule.WeekIndexDayOfWeek = idx;
        }
    }
    // These fields are read for every pattern type and default to 1, so a daily rule still has day
    // 1, month 1 and rwiFirst.
    ARule.DayOfMonth = JsonInt(pattern, QStringLiteral("dayOfMonth"), 1);
    TRecWeekIndex wi = rwiFirst;
    if (!GraphWeekIndexFromName(JsonStr(pattern, QStringLiteral("index"), QString()), wi))
        wi = rwiFirst;
    ARule.WeekIndex = wi;
    ARule.Month = JsonInt(pattern, QStringLiteral("month"), 1);

    const QString rtype = JsonStr(range, QStringLiteral("type"), QStringLiteral("noEnd"));
    if (rtype.compare(QLatin1String("endDate"), Qt::CaseInsensitive) == 0)
        ARule.RangeType = rrtEndDate;
    else if (rtype.compare(QLatin1String("numbered"), Qt::CaseInsensitive) == 0)
        ARule.RangeType = rrtNumbered;
    else
        ARule.RangeType = rrtNoEnd;
    ARule.RangeStartDate = ReadGraphDate(range, "startDate");
    // A missing start becomes today's local date, and a missing end becomes the start. This way an
    // end-date range always has a valid end.
    if (!ARule.RangeStartDate.isValid())
        ARule.RangeStartDate = LocalFromUtcSecs(QDateTime::currentSecsSinceEpoch()).date();
    ARule.RangeEndDate = ReadGraphDate(range, "endDate");
    if (!ARule.RangeEndDate.isValid())
        ARule.RangeEndDate = ARule.RangeStartDate;
    ARule.NumberOfOccurrences = JsonInt(range, QStringLiteral("numberOfOccurrences"), 1);
    return true;
}

QString DescribeRecurrence(const TRecurrenceRule &ARule)
{
    const int n = ARule.Interval;
    // A relative day of -1 is shown as "dimanche", and anything above 6 as "samedi".
    const QString day = FrenchDayName(ARule.WeekIndexDayOfWeek < 0 ? 0 : std::min(ARule.WeekIndexDayOfWeek, 6));
    const QString ord = FrenchOrdinal(ARule.WeekIndex);
    QString text;
    switch (ARule.PatternType) {
    case rptNone:
        return QString();
    case rptDaily:
        text = n > 1 ? QStringLiteral("Tous les %1 jours").arg(n) : QStringLiteral("Tous les jours");
        break;
    case rptWeekly:
        text = n > 1 ? QStringLiteral("Toutes les %1 semaines").arg(n) : QStringLiteral("Toutes les semaines");
        if (std::find(ARule.DaysOfWeek.begin(), ARule.DaysOfWeek.end(), true) != ARule.DaysOfWeek.end())
            text += QStringLiteral(" le ") + FrenchWeekdayList(ARule);
        break;
    case rptAbsoluteMonthly:
        text = n > 1 ? QStringLiteral("Tous les %1 mois le %2").arg(n).arg(ARule.DayOfMonth)
                     : QStringLiteral("Tous les mois le %1").arg(ARule.DayOfMonth);
        break;
    // For example, rwiThird and Tuesday with interval 1 give "Le 3e mardi de chaque mois".
    case rptRelativeMonthly:
        text = n > 1 ? QStringLiteral("Le %1 %2 tous les %3 mois").arg(ord, day).arg(n)
                     : QStringLiteral("Le %1 %2 de chaque mois").arg(ord, day);
        break;
    // Yearly texts ignore the interval.
    case rptAbsoluteYearly:
        text = QStringLiteral("Tous les ans le %1 %2").arg(ARule.DayOfMonth).arg(FrenchMonthName(ARule.Month));
        break;
    case rptRelativeYearly:
        text = QStringLiteral("Le %1 %2 de %3, chaque année").arg(ord, day, FrenchMonthName(ARule.Month));
        break;
    }
    if (ARule.RangeType == rrtEndDate)
        text += QStringLiteral(" - jusqu'au ") + ARule.RangeEndDate.toString(QStringLiteral("dd/MM/yyyy"));
    else if (ARule.RangeType == rrtNumbered)
        text += QStringLiteral(" - %1 occurrence(s)").arg(ARule.NumberOfOccurrences);
    return text;
}

// Returns false only when an occurrence or exception is being changed and either there is no asker
// or the asker cancels. A series master always targets itself as a series. Any other item type
// targets its own id as a single event. If the user picks the whole series, the target becomes
// ASeriesMasterId.
bool ResolveRecurrenceTarget(const TOccurrenceOrSeriesAsker &AAsk, const QString &AEventId,
                             const QString &AItemType, const QString &ASeriesMasterId,
                             const QString &ASubject, QString &ATargetId, bool &AIsSeries)
{
    ATargetId = AEventId;
    AIsSeries = false;
    if (AItemType.compare(QLatin1String("seriesMaster"), Qt::CaseInsensitive) == 0) {
        AIsSeries = true;
        return true;
    }
    if (AItemType.compare(QLatin1String("occurrence"), Qt::CaseInsensitive) == 0 ||
        AItemType.compare(QLatin1String("exception"), Qt::CaseInsensitive) == 0) {
        bool whole = false;
        if (!AAsk || !AAsk(ASubject, whole))
            return false;
        if (whole) {
            ATargetId = ASeriesMasterId;
            AIsSeries = true;
        }
        return true;
    }
    return true;
}

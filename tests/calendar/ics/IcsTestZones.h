#pragma once
// Calendar tests run their tables in two local zones: one that changes
// clocks on the European dates and one on the American dates.

#include "uCalZone.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <ostream>

inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}
inline void PrintTo(const QDateTime &AValue, std::ostream *AOut)
{
    *AOut << AValue.toString(Qt::ISODate).toStdString();
}
inline void PrintTo(const QDate &AValue, std::ostream *AOut)
{
    *AOut << AValue.toString(Qt::ISODate).toStdString();
}

class ZonedTest : public ::testing::TestWithParam<const char *>
{
protected:
    void SetUp() override { SetCalLocalZone(QTimeZone(QByteArray(GetParam()))); }
    void TearDown() override { SetCalLocalZone(QTimeZone()); }
    bool InParis() const { return QByteArray(GetParam()) == "Europe/Paris"; }
};

// "2024-07-10T08:00:00" read as UTC, in seconds.
inline qint64 Utc(const char *AIso)
{
    QDateTime d = QDateTime::fromString(QString::fromLatin1(AIso), Qt::ISODate);
    d.setTimeSpec(Qt::UTC);
    return d.toSecsSinceEpoch();
}

// A wall time of the local zone as seen on a local QDateTime.
inline QString Wall(const QDateTime &ALocal)
{
    return ALocal.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

#define TOLV_BOTH_ZONES(Suite)                                                                      \
    INSTANTIATE_TEST_SUITE_P(Zones, Suite, ::testing::Values("Europe/Paris", "America/New_York"),  \
                             [](const auto &AInfo) {                                               \
                                 return std::string(AInfo.param).substr(0, 6) == "Europe"          \
                                            ? std::string("Paris")                                 \
                                            : std::string("NewYork");                              \
                             })

// The CalDAV client against Cyrus (the harness's Cyrus with its CalDAV
// module): discovery from the principal and the calendar home, then a
// resource written, listed, replaced and deleted.

#include "CyrusJmapServer.h"
#include "TestPki.h"
#include "uCalDavClient.h"

#include <gtest/gtest.h>
#include <ostream>

// Lets gtest print QString values in failures as quoted UTF-8.
inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

// The UID cy-1 and the 10 June 08:00Z start are fixed, so only the summary changes. An update
// therefore rewrites the same event.
QString Event(const QString &ASummary)
{
    return QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//FR\r\nBEGIN:VEVENT\r\nUID:cy-1\r\n"
                          "DTSTAMP:20240101T000000Z\r\nDTSTART:20240610T080000Z\r\nDTEND:20240610T090000Z\r\n"
                          "SUMMARY:%1\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
        .arg(ASummary);
}

TEST(CalDavCyrus, DiscoveryAndWrites)
{
    CyrusJmapServer cyrus;
    cyrus.AddUser(QStringLiteral("alice"));
    QList<TCalDavCalendarInfo> fromPrincipal, fromHome;
    // Discovery runs once from the principal URL and once from the calendar home. Both must lead
    // to the same calendars, in the same order for the first one.
    for (const QString &start : {QStringLiteral("/dav/principals/user/alice/"), QStringLiteral("/dav/calendars/user/alice/")}) {
        TCalDavClient client(cyrus.BaseUrl() + start, QStringLiteral("alice"), QStringLiteral("x"));
        // The harness serves HTTPS under the test CA, so each client is given that CA file.
        client.SetCaFile(TestPki::Instance().CaFile());
        (start.contains(QLatin1String("principals")) ? fromPrincipal : fromHome) = client.DiscoverCalendars();
    }
    ASSERT_FALSE(fromHome.isEmpty());
    ASSERT_EQ(fromPrincipal.size(), fromHome.size());
    EXPECT_EQ(fromPrincipal[0].Href, fromHome[0].Href);
    EXPECT_TRUE(fromHome[0].Href.startsWith(cyrus.BaseUrl() + QStringLiteral("/dav/calendars/user/alice/")));

    TCalDavClient client(fromHome[0].Href, QStringLiteral("alice"), QStringLiteral("x"));
    client.SetCaFile(TestPki::Instance().CaFile());
    const TCalDavEventInfo created = client.CreateEvent(fromHome[0].Href, QStringLiteral("cy-1"), Event(QStringLiteral("Un")));
    // The June window holds the single event on 10 June, so exactly one resource is listed.
    const QList<TCalDavEventInfo> listed = client.ListEvents(fromHome[0].Href, QDateTime(QDate(2024, 6, 1), QTime(0, 0), Qt::UTC),
                                                             QDateTime(QDate(2024, 7, 1), QTime(0, 0), Qt::UTC));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].Href, created.Href);
    EXPECT_TRUE(listed[0].ICalData.contains(QStringLiteral("SUMMARY:Un")));
    const TCalDavEventInfo got = client.GetEvent(created.Href);
    const QString etag = client.UpdateEvent(created.Href, got.ETag, Event(QStringLiteral("Deux")));
    // got.ETag predates the update above, so the server refuses a second write with it and the
    // text stays "Deux".
    EXPECT_THROW(client.UpdateEvent(created.Href, got.ETag, Event(QStringLiteral("Trois"))), ECalDavError);
    EXPECT_TRUE(client.GetEvent(created.Href).ICalData.contains(QStringLiteral("SUMMARY:Deux")));
    client.DeleteEvent(created.Href, etag);
    // A second delete of a resource that is already gone must not throw.
    client.DeleteEvent(created.Href, etag);
}

} // namespace

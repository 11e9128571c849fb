// CalDAV multistatus answers: any status and body are read or refused with
// a message, without failing; a document type declaration is never parsed;
// each reader of the discovery and of the event reports gives absolute
// addresses only, names every calendar, and keeps only events with data.

#include "FuzzCheck.h"
#include "uCalDavClient.h"

#include <QByteArray>
#include <QDomDocument>
#include <QString>

#include <cstdint>

namespace {

// Passed both as the request address and as the client's start address, and used as the home when
// the answer names none.
const QString kStart = QStringLiteral("https://dav.exemple.test/dav/calendars/jean/");

bool Absolute(const QString &AUrl)
{
    return AUrl.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
           || AUrl.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // A 500 and a 401 must both end in ECalDavError with a message, whatever the body; if a
    // document comes back instead, the negated string literal is false and the check fails,
    // printing that text.
    for (int status : {500, 401}) {
        try {
            (void)ReadCalDavXmlAnswer(status, bytes, QStringLiteral("PROPFIND"), kStart);
            FUZZ_CHECK(!"a refusal is an error");
        } catch (const ECalDavError &e) {
            FUZZ_CHECK(!e.Message().isEmpty());
        }
    }

    QDomDocument doc;
    try {
        doc = ReadCalDavXmlAnswer(207, bytes, QStringLiteral("REPORT"), kStart);
    } catch (const ECalDavError &e) {
        FUZZ_CHECK(!e.Message().isEmpty());
        return 0;
    }
    FUZZ_CHECK(doc.doctype().name().isEmpty() && doc.doctype().entities().isEmpty());

    TCalDavClient client(kStart, QStringLiteral("jean"), QStringLiteral("secret"));
    try {
        QString principal;
        const QList<TCalDavCalendarInfo> direct = client.CalendarsOfStartAnswer(doc, principal);
        // A start address that is itself a calendar gives at most one entry, and then no principal
        // to follow.
        FUZZ_CHECK(direct.size() <= 1);
        for (const TCalDavCalendarInfo &c : direct)
            FUZZ_CHECK(Absolute(c.Href) && !c.DisplayName.isEmpty() && principal.isEmpty());
        FUZZ_CHECK(principal.isEmpty() || Absolute(principal));
    } catch (const ECalDavError &e) {
        FUZZ_CHECK(!e.Message().isEmpty());
    }
    const QString home = CalDavCalendarHomeOf(doc);
    // Without a calendar home in the answer, the listing is checked against the start address
    // instead.
    const QString homeUrl = home.isEmpty() ? kStart : client.AbsoluteUrl(home);
    try {
        for (const TCalDavCalendarInfo &c : client.CalendarsOfHomeListing(doc, homeUrl)) {
            FUZZ_CHECK(Absolute(c.Href) && !c.DisplayName.isEmpty());
            // The home collection itself must never be listed as one of its calendars.
            FUZZ_CHECK(c.Href.compare(homeUrl, Qt::CaseInsensitive) != 0);
        }
    } catch (const ECalDavError &e) {
        FUZZ_CHECK(!e.Message().isEmpty());
    }
    for (const TCalDavEventInfo &e : client.EventsOfReport(doc))
        FUZZ_CHECK(Absolute(e.Href) && !e.ICalData.isEmpty());
    return 0;
}

// The CalDAV client against a scripted WebDAV server: discovery paths,
// answers it must refuse, write results, and addresses it must not send
// credentials to.

#include "TestEnv.h"
#include "TestPki.h"
#include "WebDavStub.h"
#include "uCalDavClient.h"

#include <QDomDocument>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>
#include <ostream>

// gtest uses this overload when a QString operand of a failed EXPECT_EQ is printed, so the message
// shows the text in quotes rather than raw bytes.
inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

// Wraps responses in a multistatus root that declares DAV: as the d prefix and the CalDAV
// namespace as cal, the two prefixes that Response bodies and kCalendarType are written with.
QString Multistatus(const QString &AResponses)
{
    return QStringLiteral("<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\" "
                          "xmlns:cal=\"urn:ietf:params:xml:ns:caldav\">") +
           AResponses + QStringLiteral("</d:multistatus>");
}

// Builds one response with a single propstat; the status defaults to 200 OK, and passing another
// one marks every property of that response as failed, as the 404 "gone" calendar below does.
QString Response(const QString &AHref, const QString &AProps, const QString &AStatus = QStringLiteral("HTTP/1.1 200 OK"))
{
    return QStringLiteral("<d:response><d:href>%1</d:href><d:propstat><d:prop>%2</d:prop><d:status>%3</d:status>"
                          "</d:propstat></d:response>")
        .arg(AHref, AProps, AStatus);
}

// The resourcetype of a calendar collection; the discovery cases show that only responses carrying
// cal:calendar are kept, so a plain collection or a schedule inbox is dropped.
const QString kCalendarType = QStringLiteral("<d:resourcetype><d:collection/><cal:calendar/></d:resourcetype>");

class CalDavStub : public ::testing::Test
{
protected:
    // Every client logs in as bob/pw, which the Authorization check in the first test relies on,
    // and trusts the test CA so that TLS to the stub succeeds.
    std::unique_ptr<TCalDavClient> Client(const QString &APath)
    {
        auto c = std::make_unique<TCalDavClient>(Dav.Url(APath), QStringLiteral("bob"), QStringLiteral("pw"));
        c->SetCaFile(TestPki::Instance().CaFile());
        return c;
    }
    // Returns "ClassName: Message" of a thrown Exception, or an empty string when the work ends
    // normally; tests compare it to the full expected text, and an empty result means success.
    QString Error(const std::function<void()> &AWork)
    {
        try {
            AWork();
        } catch (const Exception &e) {
            return e.ClassName() + QStringLiteral(": ") + e.Message();
        }
        return QString();
    }
    // Scripts for the same method and path are answered in the order given, which the three
    // PROPFINDs on /cal/bob/ in the first test rely on; Requests() keeps what reached the stub in
    // arrival order.
    WebDavStub Dav;
};

TEST_F(CalDavStub, DiscoveryFromPrincipalHomeOrCalendar)
{
    // The start URL is a calendar: that one, named by default.
    Dav.Script(QStringLiteral("PROPFIND"), QStringLiteral("/cal/work/"), 207, {},
               Multistatus(Response(QStringLiteral("/cal/work/"), kCalendarType)));
    // The start URL is itself a calendar, so one Depth 0 PROPFIND is enough and no principal or
    // home is asked for.
    QList<TCalDavCalendarInfo> cals = Client(QStringLiteral("/cal/work/"))->DiscoverCalendars();
    ASSERT_EQ(cals.size(), 1);
    EXPECT_EQ(cals[0].Href, Dav.Url(QStringLiteral("/cal/work/")));
    // The answer carries no displayname, so the client supplies the default name.
    EXPECT_EQ(cals[0].DisplayName, QStringLiteral("Calendrier"));
    ASSERT_EQ(Dav.Requests().size(), 1);
    EXPECT_EQ(Dav.Requests()[0].Header(QStringLiteral("Depth")), QStringLiteral("0"));
    // The Basic credential is base64 of "bob:pw", the login and password given by the fixture's
    // Client.
    EXPECT_EQ(Dav.Requests()[0].Header(QStringLiteral("Authorization")),
              QStringLiteral("Basic ") + QString::fromLatin1(QByteArray("bob:pw").toBase64()));

    // From the server root: principal, then its home, then the listing,
    // where the home itself, an address book and an inbox are left out.
    Dav.Script(QStringLiteral("PROPFIND"), QStringLiteral("/"), 207, {},
               Multistatus(Response(QStringLiteral("/"), QStringLiteral("<d:current-user-principal><d:href>/p/bob/"
                                                                        "</d:href></d:current-user-principal>"))));
    Dav.Script(QStringLiteral("PROPFIND"), QStringLiteral("/p/bob/"), 207, {},
               Multistatus(Response(QStringLiteral("/p/bob/"), QStringLiteral("<cal:calendar-home-set><d:href>/cal/bob/"
                                                                              "</d:href></cal:calendar-home-set>"))));
    // Of the six responses, only perso and x%20y are kept: the home is only a collection, contacts
    // has no cal:calendar, inbox is a schedule inbox, and gone has its propstat answered 404.
    Dav.Script(QStringLiteral("PROPFIND"), QStringLiteral("/cal/bob/"), 207, {},
               Multistatus(Response(QStringLiteral("/cal/bob/"), QStringLiteral("<d:resourcetype><d:collection/></d:resourcetype>")) +
                           Response(QStringLiteral("/cal/bob/perso/"), kCalendarType + QStringLiteral("<d:displayname>Perso</d:displayname>")) +
                           Response(QStringLiteral("/cal/bob/contacts/"), QStringLiteral("<d:resourcetype><d:collection/></d:resourcetype>")) +
                           Response(QStringLiteral("/cal/bob/inbox/"), QStringLiteral("<d:resourcetype><d:collection/><cal:schedule-inbox/></d:resourcetype>")) +
                           Response(QStringLiteral("/cal/bob/gone/"), kCalendarType, QStringLiteral("HTTP/1.1 404 Not Found")) +
                           Response(QStringLiteral("/cal/bob/x%20y/"), kCalendarType)));
    cals = Client(QStringLiteral("/"))->DiscoverCalendars();
    ASSERT_EQ(cals.size(), 2);
    EXPECT_EQ(cals[0].Href, Dav.Url(QStringLiteral("/cal/bob/perso/")));
    EXPECT_EQ(cals[0].DisplayName, QStringLiteral("Perso"));
    // Without a displayname, the name falls back to the href exactly as sent, still
    // percent-encoded.
    EXPECT_EQ(cals[1].DisplayName, QStringLiteral("/cal/bob/x%20y/"));
    // The listing of the home is the only request that uses Depth 1.
    EXPECT_EQ(Dav.Requests().last().Header(QStringLiteral("Depth")), QStringLiteral("1"));

    // The home given directly: no principal, so the home-set is asked of the
    // start URL itself.
    Dav.Script(QStringLiteral("PROPFIND"), QStringLiteral("/cal/bob/"), 207, {},
               Multistatus(Response(QStringLiteral("/cal/bob/"), QStringLiteral("<d:resourcetype><d:collection/></d:resourcetype>"))));
    Dav.Script(QStringLiteral("PROPFIND"), QStringLiteral("/cal/bob/"), 207, {},
               Multistatus(Response(QStringLiteral("/cal/bob/"), QStringLiteral("<cal:calendar-home-set><d:href>/cal/bob/"
                                                                                "</d:href></cal:calendar-home-set>"))));
    // The listing answer holds only work/, so the home itself need not appear in it.
    Dav.Script(QStringLiteral("PROPFIND"), QStringLiteral("/cal/bob/"), 207, {},
               Multistatus(Response(QStringLiteral("/cal/bob/work/"), kCalendarType)));
    cals = Client(QStringLiteral("/cal/bob/"))->DiscoverCalendars();
    ASSERT_EQ(cals.size(), 1);
    EXPECT_EQ(cals[0].Href, Dav.Url(QStringLiteral("/cal/bob/work/")));
}

TEST_F(CalDavStub, AnswersThatAreRefused)
{
    const QString url = Dav.Url(QStringLiteral("/c/"));
    // An empty Error means the answer is accepted but holds no calendar, which gives the "not
    // found" message checked separately below.
    struct Case { const char *What; int Status; QString Body; QString Error; };
    // The 500 case quotes only the first 300 of its 400 body characters, followed by "..."; the
    // 403 case has no body, so its message has no server-text part.
    const Case cases[] = {
        {"lower-case DOCTYPE", 207,
         QStringLiteral("<?xml version=\"1.0\"?><!doctype x [<!ENTITY a \"b\">]><d:multistatus xmlns:d=\"DAV:\"/>"),
         QStringLiteral("ECalDavError: Reponse CalDAV refusee (DOCTYPE non autorisé dans un multistatus) sur %1.").arg(url)},
        {"bad XML", 207, QStringLiteral("<d:multistatus xmlns:d=\"DAV:\"><d:response>"),
         QStringLiteral("ECalDavError: Reponse CalDAV illisible (XML invalide) sur %1 : ").arg(url)},
        {"no response", 207, Multistatus(QString()),
         QStringLiteral("ECalDavError: Reponse CalDAV vide/inattendue sur %1 (aucun <D:response>).").arg(url)},
        {"401", 401, QString(), QStringLiteral("ECalDavError: Identifiants CalDAV refuses (401) - verifier login/mot de passe.")},
        {"404", 404, QString(), QStringLiteral("ECalDavError: URL CalDAV introuvable (404) : %1").arg(url)},
        {"500 with a long body", 500, QString(400, QLatin1Char('e')),
         QStringLiteral("ECalDavError: [HTTP 500] Echec requete PROPFIND CalDAV sur %1. Reponse serveur : %2...")
             .arg(url, QString(300, QLatin1Char('e')))},
        {"403 without body", 403, QString(), QStringLiteral("ECalDavError: [HTTP 403] Echec requete PROPFIND CalDAV sur %1.").arg(url)},
        {"nothing found", 207, Multistatus(Response(QStringLiteral("/c/"), QStringLiteral("<d:resourcetype/>"))), QString()},
    };
    for (const Case &c : cases) {
        Dav.Script(QStringLiteral("PROPFIND"), QStringLiteral("/c/"), c.Status, {}, c.Body);
        // An accepted answer that holds no calendar makes discovery ask the same URL a second
        // time, as the start URL is then queried for its home-set, so it is scripted twice.
        if (c.Error.isEmpty())
            Dav.Script(QStringLiteral("PROPFIND"), QStringLiteral("/c/"), c.Status, {}, c.Body);
        const QString error = Error([&] { Client(QStringLiteral("/c/"))->DiscoverCalendars(); });
        if (c.Error.isEmpty()) {
            EXPECT_TRUE(error.contains(QStringLiteral("Calendrier introuvable sur"))) << error.toStdString();
        } else {
            // Compared by prefix because the bad-XML message ends with the parser's own detail.
            EXPECT_TRUE(error.startsWith(c.Error)) << c.What << ": " << error.toStdString();
        }
    }
}

// A document type is refused before anything of it is parsed, whatever the
// encoding of the body: in UTF-16 the bytes never spell "<!DOCTYPE".
TEST(CalDavAnswer, ADocumentTypeIsRefusedInEveryEncoding)
{
    // No request is sent here; the URL only appears in the messages.
    const QString url = QStringLiteral("https://dav.test/c/");
    // The expected text has no class-name prefix, unlike the strings built by the fixture's Error.
    const QString refused = QStringLiteral("Reponse CalDAV refusee (DOCTYPE non autorisé dans un multistatus) sur %1.").arg(url);
    // The entity &x; is defined only by the document type, so the body below cannot be read
    // without it.
    const QString body = QStringLiteral("<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/c/&x;</d:href>"
                                        "</d:response></d:multistatus>");
    const QString withType = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?>"
                                            "<!DOCTYPE d:multistatus [<!ENTITY x \"a.ics\">]>") + body;
    // Writes a byte-order mark (FE FF for big-endian, FF FE for little-endian) and then both bytes
    // of each UTF-16 unit in that order; for example '<' (0x003C) becomes 00 3C in big-endian and
    // 3C 00 in little-endian.
    const auto utf16 = [](const QString &AText, bool ABigEndian) {
        QByteArray out(ABigEndian ? "\xFE\xFF" : "\xFF\xFE");
        for (const QChar c : AText) {
            const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
            out.append(ABigEndian ? high : low);
            out.append(ABigEndian ? low : high);
        }
        return out;
    };
    for (const bool bigEndian : {false, true}) {
        const QString error = testenv::ErrorOf<ECalDavError>(
            [&] { ReadCalDavXmlAnswer(207, utf16(withType, bigEndian), QStringLiteral("PROPFIND"), url); });
        EXPECT_EQ(error, refused) << (bigEndian ? "UTF-16BE" : "UTF-16LE");
    }
    // The same answer without its document type reads.
    QString plain = body;
    // The entity reference is replaced by its text, so the body stands on its own without a
    // document type.
    plain.replace(QStringLiteral("&x;"), QStringLiteral("a.ics"));
    const QDomDocument doc = ReadCalDavXmlAnswer(207, utf16(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?>") + plain, false),
                                                 QStringLiteral("PROPFIND"), url);
    // localName is checked because the root is written with the d: prefix.
    EXPECT_EQ(doc.documentElement().localName(), QStringLiteral("multistatus"));
}

TEST_F(CalDavStub, ListingAndWrites)
{
    auto client = Client(QStringLiteral("/c/"));
    // A response whose calendar-data has a 404 propstat is left out.
    Dav.Script(QStringLiteral("REPORT"), QStringLiteral("/c/"), 207, {},
               Multistatus(Response(QStringLiteral("/c/a.ics"), QStringLiteral("<d:getetag>\"1\"</d:getetag><cal:calendar-data>BEGIN:VCALENDAR</cal:calendar-data>")) +
                           QStringLiteral("<d:response><d:href>/c/b.ics</d:href><d:propstat><d:prop><d:getetag>\"2\"</d:getetag></d:prop>"
                                          "<d:status>HTTP/1.1 200 OK</d:status></d:propstat><d:propstat><d:prop><cal:calendar-data/></d:prop>"
                                          "<d:status>HTTP/1.1 404 Not Found</d:status></d:propstat></d:response>")));
    // The b.ics response has its ETag in a 200 propstat and its calendar-data in a 404 one, so
    // only a.ics is returned.
    const QList<TCalDavEventInfo> events = client->ListEvents(QStringLiteral("/c/"), QDateTime(QDate(2024, 6, 1), QTime(0, 0), Qt::UTC),
                                                              QDateTime(QDate(2024, 7, 1), QTime(0, 0), Qt::UTC));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].Href, Dav.Url(QStringLiteral("/c/a.ics")));
    EXPECT_EQ(events[0].ETag, QStringLiteral("\"1\""));
    // The range is sent in UTC basic format, so 2024-06-01 00:00 UTC becomes 20240601T000000Z.
    EXPECT_TRUE(Dav.Requests().last().Body.contains(QStringLiteral("<C:time-range start=\"20240601T000000Z\" end=\"20240701T000000Z\"/>")));

    // A create answered 204 without ETag: one GET gives the server's copy.
    // A UID that is no plain name is not the resource's name.
    const QString name = QStringLiteral("/c/") + CalDavResourceName(QStringLiteral("a/../b c"));
    Dav.Script(QStringLiteral("PUT"), name, 204);
    Dav.Script(QStringLiteral("GET"), name, 200, {{QStringLiteral("ETag"), QStringLiteral("\"s1\"")}},
               QStringLiteral("SERVER COPY"));
    // The collection is given without a trailing slash and still yields /c/ followed by the name.
    const TCalDavEventInfo created = client->CreateEvent(QStringLiteral("/c"), QStringLiteral("a/../b c"), QStringLiteral("MINE"));
    EXPECT_EQ(created.Href, Dav.Url(name));
    EXPECT_EQ(created.ETag, QStringLiteral("\"s1\""));
    // The event holds the text from the GET, not the "MINE" that was sent.
    EXPECT_EQ(created.ICalData, QStringLiteral("SERVER COPY"));
    QList<TStubRequest> reqs = Dav.Requests();
    ASSERT_GE(reqs.size(), 3);
    // The PUT comes second to last and carries If-None-Match: *, so under HTTP rules it cannot
    // overwrite an existing resource.
    EXPECT_EQ(reqs[reqs.size() - 2].Header(QStringLiteral("If-None-Match")), QStringLiteral("*"));
    EXPECT_EQ(reqs.last().Method, QStringLiteral("GET"));

    // A failed write carries 400 characters of the server's text, line
    // breaks as spaces.
    QString longBody;
    // 100 lines of 10 characters give 1000 characters, well beyond the 400 that are quoted.
    for (int i = 0; i < 100; ++i)
        longBody += QStringLiteral("abcdefghi\n");
    Dav.Script(QStringLiteral("PUT"), QStringLiteral("/c/x.ics"), 400, {}, longBody);
    // The UID "x" is plain, so it names x.ics directly.
    QString error = Error([&] { client->CreateEvent(QStringLiteral("/c/"), QStringLiteral("x"), QStringLiteral("D")); });
    // Trimming drops the final line break, the other breaks become spaces, and the first 400
    // characters are kept.
    const QString snippet = longBody.trimmed().replace(QLatin1Char('\n'), QLatin1Char(' ')).left(400);
    EXPECT_EQ(error, QStringLiteral("ECalDavError: [HTTP 400] Creation evenement CalDAV echouee sur %1. Reponse : %2...")
                         .arg(Dav.Url(QStringLiteral("/c/x.ics")), snippet));

    // Replacing: 201 naming the same resource is a replacement; 201 naming
    // another one is the duplicate message; 412 is the conflict.
    Dav.Script(QStringLiteral("PUT"), QStringLiteral("/c/e.ics"), 201, {{QStringLiteral("ETag"), QStringLiteral("\"2\"")}});
    // UpdateEvent sends the old ETag as If-Match and returns the new ETag from the 201 answer.
    EXPECT_EQ(client->UpdateEvent(QStringLiteral("/c/e.ics"), QStringLiteral("\"1\""), QStringLiteral("D")), QStringLiteral("\"2\""));
    EXPECT_EQ(Dav.Requests().last().Header(QStringLiteral("If-Match")), QStringLiteral("\"1\""));
    // A Location header that points at a different resource turns the 201 into the duplicate
    // error.
    Dav.Script(QStringLiteral("PUT"), QStringLiteral("/c/e.ics"), 201, {{QStringLiteral("Location"), QStringLiteral("/c/other.ics")}});
    error = Error([&] { client->UpdateEvent(QStringLiteral("/c/e.ics"), QStringLiteral("\"2\""), QStringLiteral("D")); });
    EXPECT_TRUE(error.startsWith(QStringLiteral("ECalDavError: [HTTP 201] Le serveur CalDAV a cree un NOUVEL evenement"))) << error.toStdString();
    Dav.Script(QStringLiteral("PUT"), QStringLiteral("/c/e.ics"), 412);
    EXPECT_EQ(Error([&] { client->UpdateEvent(QStringLiteral("/c/e.ics"), QStringLiteral("\"0\""), QStringLiteral("D")); }),
              QStringLiteral("ECalDavError: L'evenement a ete modifie entre-temps sur le serveur (conflit de version) - "
                             "recharger avant de reessayer."));
    Dav.Script(QStringLiteral("DELETE"), QStringLiteral("/c/gone.ics"), 404);
    // Deleting a resource the server answers 404 for counts as success, so no error is returned.
    EXPECT_EQ(Error([&] { client->DeleteEvent(QStringLiteral("/c/gone.ics"), QStringLiteral("\"1\"")); }), QString());
    client->SetReadOnly(true);
    // Once the client is set read-only, delete fails with its own message.
    EXPECT_EQ(Error([&] { client->DeleteEvent(QStringLiteral("/c/gone.ics"), QStringLiteral("\"1\"")); }),
              QStringLiteral("ECalDavError: Calendrier en lecture seule pour ce compte."));
}

TEST(CalDavResourceNames, OnlyPlainUidsNameTheirResource)
{
    struct Case { const char *Uid; bool Kept; };
    // The kept UIDs use only letters, digits, '-', '_', '.' and '@'; a path separator, '..', a
    // leading dot, '%', a space, a non-ASCII character, '?', '#' or an empty UID each gets a
    // hashed name.
    const Case cases[] = {
        {"ev-1", true},
        {"3F2504E04F8911D39A0C0305E82C3301@tolvi", true},
        {"a_b.c@host.example", true},
        {"../other/x", false},
        {"..", false},
        {"a..b", false},
        {".hidden", false},
        {"a/b", false},
        {"a\\b", false},
        {"a%2Fb", false},
        {"a b", false},
        {"caf\xc3\xa9", false},
        {"a?b#c", false},
        {"", false},
    };
    // Collecting every name shows that no two cases share one, whether hashed or kept.
    QSet<QString> names;
    for (const Case &c : cases) {
        const QString uid = QString::fromUtf8(c.Uid);
        const QString name = CalDavResourceName(uid);
        if (c.Kept) {
            EXPECT_EQ(name, uid + QStringLiteral(".ics")) << c.Uid;
        } else {
            // A name of its own, the same each time, of hexadecimal digits.
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{40}\\.ics$")).match(name).hasMatch()) << c.Uid;
            // Asking again for the same UID gives the same name, so a hashed name can be found
            // again from its UID.
            EXPECT_EQ(CalDavResourceName(uid), name) << c.Uid;
        }
        names.insert(name);
    }
    // The 14 cases must give 14 distinct names.
    EXPECT_EQ(names.size(), int(std::size(cases)));
}

TEST_F(CalDavStub, CredentialsStayOnTheAccountServer)
{
    const int before = Dav.Requests().size();
    // An http:// address: refused before any connection, Basic and bearer alike.
    for (bool bearer : {false, true}) {
        TCalDavClient plain(QStringLiteral("http://127.0.0.1:%1/c/").arg(Dav.Port()), QStringLiteral("bob"), QStringLiteral("pw"));
        if (bearer)
            plain.UseBearerToken(QStringLiteral("tok"));
        EXPECT_EQ(Error([&] { plain.DiscoverCalendars(); }),
                  QStringLiteral("ECalDavError: Connexion CalDAV refusée : http://127.0.0.1:%1/c/ n'est pas une adresse https.")
                      .arg(Dav.Port()));
    }
    // The stub saw nothing new, so both refusals happened before any connection.
    EXPECT_EQ(Dav.Requests().size(), before);

    // A calendar home on another host (localhost is another name here): refused.
    Dav.Script(QStringLiteral("PROPFIND"), QStringLiteral("/c/"), 207, {},
               Multistatus(Response(QStringLiteral("/c/"), QStringLiteral("<cal:calendar-home-set><d:href>https://localhost:%1/home/"
                                                                          "</d:href></cal:calendar-home-set>").arg(Dav.Port()))));
    // Scripted twice, as discovery asks the start URL again for its home-set when the first answer
    // shows no calendar.
    Dav.Script(QStringLiteral("PROPFIND"), QStringLiteral("/c/"), 207, {},
               Multistatus(Response(QStringLiteral("/c/"), QStringLiteral("<cal:calendar-home-set><d:href>https://localhost:%1/home/"
                                                                          "</d:href></cal:calendar-home-set>").arg(Dav.Port()))));
    // localhost has the stub's port but is not the host name of the account URL, so it counts as
    // another server.
    EXPECT_EQ(Error([&] { Client(QStringLiteral("/c/"))->DiscoverCalendars(); }),
              QStringLiteral("ECalDavError: Connexion CalDAV refusée : https://localhost:%1/home/ n'est pas sur le serveur du compte.")
                  .arg(Dav.Port()));
    for (const TStubRequest &r : Dav.Requests())
        EXPECT_NE(r.Path, QStringLiteral("/home/"));

    // A redirect to another host is not followed.
    Dav.Script(QStringLiteral("GET"), QStringLiteral("/c/r.ics"), 302,
               {{QStringLiteral("Location"), QStringLiteral("https://localhost:%1/c/r.ics").arg(Dav.Port())}});
    // The error names the original URL, not the Location it was redirected to.
    EXPECT_EQ(Error([&] { Client(QStringLiteral("/c/"))->GetEvent(QStringLiteral("/c/r.ics")); }),
              QStringLiteral("ECalDavError: [HTTP 302] Lecture evenement CalDAV echouee sur %1.").arg(Dav.Url(QStringLiteral("/c/r.ics"))));
    // The redirect target has the same path and port, so following it would have recorded a second
    // GET on /c/r.ics.
    int gets = 0;
    for (const TStubRequest &r : Dav.Requests())
        gets += r.Path == QStringLiteral("/c/r.ics") ? 1 : 0;
    EXPECT_EQ(gets, 1);
}

} // namespace

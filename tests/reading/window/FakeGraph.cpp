/*
 * Serves Graph message paths from tables the tests fill in. The constructor sends every method
 * under /graph/ to Answer, which splits the path after the message id and picks a response: a
 * forced failure first, then POST cases, raw MIME, attachment content and lists, and the stored
 * message JSON. Requests filters the fixture's recorded requests by method and path end. The
 * client is created after the route exists and destroyed before the fixture is left.
 */
#include "FakeGraph.h"
#include "GraphFixtureEndpoints.h"

namespace windowtest {

TFakeGraph::TFakeGraph(HttpsFixture &AWeb) : Web(AWeb)
{
    UseGraphFixture(Web);
    // The route captures this, so it must not outlive the object.
    Web.On(QStringLiteral("*"), QStringLiteral("/graph/*"), [this](const TFixtureRequest &r) { return Answer(r); });
    Client = std::make_unique<TGraphClient>(QStringLiteral("t"), QStringLiteral("c"), QStringLiteral("s"));
}

TFakeGraph::~TFakeGraph()
{
    // The client is dropped before the Graph fixture is left.
    Client.reset();
    LeaveGraphFixture();
}

QList<TFixtureRequest> TFakeGraph::Requests(const QString &AMethod, const QString &APathEnd) const
{
    QList<TFixtureRequest> found;
    for (const TFixtureRequest &r : Web.Requests())
        if (r.Method == AMethod && r.Path.endsWith(APathEnd))
            found << r;
    return found;
}

TFixtureResponse TFakeGraph::Answer(const TFixtureRequest &r)
{
    // /graph/v1.0/users/<box>/messages/<id>/<tail>
    const QString id = r.Path.section(QLatin1Char('/'), 6, 6);
    const QString tail = r.Path.section(QLatin1Char('/'), 7);
    // A POST to ".../users/b/messages" gives "messages", and a GET of ".../messages/m1" gives
    // "message".
    const QString what = tail.isEmpty() ? (r.Path.endsWith(QStringLiteral("/messages")) ? QStringLiteral("messages")
                                                                                      : QStringLiteral("message"))
                                        : tail;
    // Looked up before any other rule, so a failure such as "POST createReply" overrides the
    // normal answer.
    const QString failure = Failures.value(r.Method + QLatin1Char(' ') + what);
    if (!failure.isEmpty())
        return TFixtureResponse::Json(400, R"({"error":{"code":")" + failure.toUtf8() + R"(","message":"refus du serveur"}})");
    if (r.Method == QLatin1String("POST") && r.Path.endsWith(QStringLiteral("/messages")))
        return TFixtureResponse::Json(201, R"({"id":"draft-)" + QByteArray::number(++FDrafts) + R"("})");
    if (r.Method == QLatin1String("POST") && (tail == QLatin1String("createReply") || tail == QLatin1String("createReplyAll")
                                              || tail == QLatin1String("createForward")))
        return TFixtureResponse::Json(201, Drafts.value(tail, R"({"id":"draft-x"})"));
    if (r.Method == QLatin1String("POST") && tail == QLatin1String("attachments/createUploadSession") && !UploadUrl.isEmpty())
        return TFixtureResponse::Json(201, R"({"uploadUrl":")" + UploadUrl.toUtf8() + R"("})");
    if (r.Method == QLatin1String("POST") && tail == QLatin1String("attachments"))
        return TFixtureResponse::Json(201, R"({"id":"att-new"})");
    // Any other POST, including an upload session while UploadUrl is empty, gets 200 with an empty
    // object.
    if (r.Method == QLatin1String("POST"))
        return TFixtureResponse::Json(200, "{}");
    if (tail == QLatin1String("$value"))
        return Mime.contains(id) ? TFixtureResponse::Text(200, Mime.value(id), "message/rfc822")
                                 : TFixtureResponse::Json(404, R"({"error":{"code":"ErrorItemNotFound","message":"absent"}})");
    if (tail.startsWith(QLatin1String("attachments/")) && tail.endsWith(QLatin1String("/$value")))
        return TFixtureResponse::Text(200, "contenu " + tail.section(QLatin1Char('/'), 1, 1).toUtf8(),
                                      "application/octet-stream");
    if (tail == QLatin1String("attachments"))
        return TFixtureResponse::Json(200, R"({"value":)" + Attachments.value(id, "[]") + "}");
    if (Messages.contains(id))
        return TFixtureResponse::Json(200, Messages.value(id));
    return TFixtureResponse::Json(404, R"({"error":{"code":"ErrorItemNotFound","message":"absent"}})");
}

} // namespace windowtest

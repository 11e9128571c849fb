// Read receipts: the notification's exact text, its header fields from
// hostile or accented names, and the decision (policy, one question per
// message ever, own messages, mailboxes that may not send) with the sending
// through a Graph fixture.

#include "GraphOpsFixture.h"
#include "ProfileTest.h"
#include "ScriptedDialogs.h"
#include "uAppSettings.h"
#include "uMimeParser.h"
#include "uReadReceipt.h"
#include "uRecipientAddresses.h"

#include <QTimeZone>

namespace {

class ReadReceiptTest : public GraphOpsTest
{
protected:
    void SetUp() override
    {
        GraphOpsTest::SetUp();
        FHome = std::make_unique<testenv::ScopedDataHome>();
        SetCurrentProfileName(QStringLiteral("Test"));
        ResetMdnSession();
        // The counter is captured by value in a mutable lambda, so it lives inside the source: the
        // first call yields the first GUID and every later call the second. The exact-text test
        // shows the boundary takes the first and the Message-ID the second, both with their
        // hyphens removed.
        int n = 0;
        MdnGuidSource = [n]() mutable {
            return ++n == 1 ? QStringLiteral("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}")
                            : QStringLiteral("{11111111-2222-3333-4444-555555555555}");
        };
        // The manual clock yields the Date header "Mon, 03 Mar 2025 14:05:09 +0000" in the
        // exact-text test.
        SetGlobalClock(&FReceiptClock);
        // A draft creation (path ending "/drafts/messages") gets 201 with id "d1". Any other POST
        // under a user, the send included, gets 202 with an empty body.
        Web.On(QStringLiteral("POST"), G(QStringLiteral("/users/*")), [](const TFixtureRequest &r) {
            return r.Path.endsWith(QStringLiteral("/drafts/messages")) ? TFixtureResponse::Json(201, R"({"id":"d1"})")
                                                                        : TFixtureResponse::Json(202, "");
        });
    }
    // Undoes SetUp in reverse order and clears the GUID source. The database is closed while the
    // data home still exists.
    void TearDown() override
    {
        MdnGuidSource = nullptr;
        CloseDatabase();
        SetCurrentProfileName(QString());
        FHome.reset();
        GraphOpsTest::TearDown();
    }
    void Handle(const QString &AMsgId, const QString &AInternetId = QStringLiteral("<m1@example.org>"),
                const QString &ASender = QStringLiteral("bob@example.org"), bool ARequested = true)
    {
        HandleReadReceiptRequest(Client.get(), QStringLiteral("anne@corp.example"), AMsgId, AInternetId,
                                 QStringLiteral("Devis"), ASender, QStringLiteral("Anne"), QStringLiteral("Bob"),
                                 ARequested);
    }
    // Draft creation is not counted, so the result is the number of receipts actually sent since
    // the last ClearRequests.
    int Sent() const
    {
        int n = 0;
        for (const TFixtureRequest &r : GraphRequests())
            n += r.Path.endsWith(QStringLiteral("/send")) ? 1 : 0;
        return n;
    }

    std::unique_ptr<testenv::ScopedDataHome> FHome;
    TScriptedDialogs Dialogs;
    // 14:05:09 UTC on 3 March 2025, whatever the local zone.
    TManualClock FReceiptClock{QDateTime(QDate(2025, 3, 3), QTime(14, 5, 9), Qt::UTC)};
};

TEST_F(ReadReceiptTest, NotificationTextIsExact)
{
    // The CR LF plus space inside the subject is folded away: the expected text reads "Devis 2025"
    // both in the "Lu : " Subject and in the sentence of the body.
    const QByteArray text = BuildReadReceipt(QStringLiteral("anne@corp.example"), QStringLiteral("Anne Dupont"),
                                             QStringLiteral("bob@example.org"), QStringLiteral("Bob"),
                                             QStringLiteral("Devis\r\n 2025"), QStringLiteral("m1@example.org"));
    const QByteArray expected =
        "MIME-Version: 1.0\r\n"
        "Date: Mon, 03 Mar 2025 14:05:09 +0000\r\n"
        "From: Anne Dupont <anne@corp.example>\r\n"
        "To: Bob <bob@example.org>\r\n"
        "Subject: Lu : Devis 2025\r\n"
        "Message-ID: <{11111111222233334444555555555555}@corp.example>\r\n"
        "In-Reply-To: <m1@example.org>\r\n"
        "References: <m1@example.org>\r\n"
        "Content-Type: multipart/report; report-type=disposition-notification;\r\n"
        " boundary=\"----=_MDN_{0F1E2D3C4B5A69788796A5B4C3D2E1F0}\"\r\n"
        "\r\n"
        "------=_MDN_{0F1E2D3C4B5A69788796A5B4C3D2E1F0}\r\n"
        "Content-Type: text/plain; charset=\"utf-8\"\r\n"
        "Content-Transfer-Encoding: 8bit\r\n"
        "\r\n"
        "Ceci est un accuse de lecture automatique pour le message que vous avez envoye avec pour\r\n"
        "objet \"Devis 2025\" a anne@corp.example.\r\n"
        "\r\n"
        "Remarque : cet accuse indique uniquement que le message a ete affiche sur le poste du\r\n"
        "destinataire - il ne garantit pas qu'il ait ete lu ou compris.\r\n"
        "\r\n"
        "------=_MDN_{0F1E2D3C4B5A69788796A5B4C3D2E1F0}\r\n"
        "Content-Type: message/disposition-notification\r\n"
        "Content-Transfer-Encoding: 7bit\r\n"
        "\r\n"
        "Reporting-UA: Tolvaro\r\n"
        "Original-Recipient: rfc822;anne@corp.example\r\n"
        "Final-Recipient: rfc822;anne@corp.example\r\n"
        "Original-Message-ID: <m1@example.org>\r\n"
        "Disposition: manual-action/MDN-sent-manually; displayed\r\n"
        "\r\n"
        "------=_MDN_{0F1E2D3C4B5A69788796A5B4C3D2E1F0}--\r\n";
    // Comparing std::string values makes a failure print both texts in full.
    EXPECT_EQ(text.toStdString(), expected.toStdString());
}

TEST_F(ReadReceiptTest, HeaderFieldsCannotBeBentByNamesAndIds)
{
    // A sender name made to add a recipient stays one quoted name.
    const QByteArray hostile = BuildReadReceipt(QStringLiteral("anne@corp.example"), QString(),
                                                QStringLiteral("bob@example.org"),
                                                QStringLiteral("x@evil.example, \"Eve\" <eve@evil.example>\r\nBcc: z@evil.example"),
                                                QStringLiteral("Réunion été"), QString());
    // The built text is parsed back with the MIME parser, so the checks see the fields as any
    // reader of the receipt would.
    TMimeHeaders headers;
    QByteArray body;
    SplitHeaderBody(hostile, headers, body);
    const QString to = QString::fromUtf8(MimeHeaderValue(headers, "To"));
    // The comma, quotes and CR LF inside the hostile name all stay within one display name, so the
    // To list holds exactly one address, and that address is Bob's.
    EXPECT_EQ(SplitAddressList(to).size(), 1) << to.toStdString();
    EXPECT_EQ(AngleAddress(to), QStringLiteral("bob@example.org"));
    EXPECT_TRUE(MimeHeaderValue(headers, "Bcc").isEmpty());
    // An empty own name gives the bare address with no angle brackets.
    EXPECT_EQ(QString::fromUtf8(MimeHeaderValue(headers, "From")), QStringLiteral("anne@corp.example"));
    // Accented subject: one encoded word in the header, plain UTF-8 in the text.
    EXPECT_EQ(MimeHeaderValue(headers, "Subject"), "=?UTF-8?B?" + QStringLiteral("Lu : Réunion été").toUtf8().toBase64() + "?=");
    EXPECT_TRUE(hostile.contains(QStringLiteral("objet \"Réunion été\"").toUtf8()));
    // Without an original id: no reference lines at all.
    EXPECT_FALSE(hostile.contains("In-Reply-To"));
    EXPECT_FALSE(hostile.contains("References"));
    EXPECT_FALSE(hostile.contains("Original-Message-ID"));

    // Rows: a blank name drops to the bare address, a comma forces quoting, quotes and backslashes
    // are escaped with a backslash, and a non-ASCII name becomes one UTF-8 B encoded word. In the
    // last row CR LF is removed from both name and address, while the remaining text stays inside
    // the angle brackets.
    const struct
    {
        const char *Name, *Address, *Expected;
    } mailboxes[] = {
        {"Anne Dupont", "anne@corp.example", "Anne Dupont <anne@corp.example>"},
        {"  ", "anne@corp.example", "anne@corp.example"},
        {"Dupont, Anne", "anne@corp.example", "\"Dupont, Anne\" <anne@corp.example>"},
        {"Say \"hi\" \\o/", "a@b.example", "\"Say \\\"hi\\\" \\\\o/\" <a@b.example>"},
        {"Zoé, Anne", "a@b.example", "=?UTF-8?B?Wm/DqSwgQW5uZQ==?= <a@b.example>"},
        {"Bob\r\n", "bob@x.example\r\nBcc: z@evil.example", "Bob <bob@x.exampleBcc: z@evil.example>"},
    };
    for (const auto &m : mailboxes)
        EXPECT_EQ(FormatMdnMailbox(QString::fromUtf8(m.Name), QString::fromUtf8(m.Address)), QString::fromUtf8(m.Expected))
            << m.Name;
    // Surrounding spaces are trimmed and a missing bracket is added; a blank id gives an empty
    // string.
    EXPECT_EQ(EnsureAngleBrackets(QStringLiteral(" a@b ")), QStringLiteral("<a@b>"));
    EXPECT_EQ(EnsureAngleBrackets(QStringLiteral("<a@b")), QStringLiteral("<a@b>"));
    EXPECT_EQ(EnsureAngleBrackets(QStringLiteral("  ")), QString());
    // An address without '@' falls back to the domain "tolvane.invalid".
    EXPECT_EQ(MdnDomainOf(QStringLiteral("local")), QStringLiteral("tolvane.invalid"));
    // The date uses an English day name, a two-digit day and "+0000" for UTC.
    EXPECT_EQ(FormatMdnDate(QDateTime(QDate(2024, 12, 29), QTime(0, 0, 1), Qt::UTC)),
              QStringLiteral("Sun, 29 Dec 2024 00:00:01 +0000"));
}

TEST_F(ReadReceiptTest, PolicyAndAnswersDecideWhatIsSent)
{
    // By the case names, results 6, 7, 13 and 14 are the four buttons checked at the end, in that
    // order.
    struct TCase
    {
        const char *Name;
        TReadReceiptPolicy Policy;
        int Answer;  // -1: no question expected
        int Sent;
        TReadReceiptPolicy After;
    } cases[] = {
        {"ask, accept once", rrpAsk, 6, 1, rrpAsk},
        {"ask, refuse once", rrpAsk, 7, 0, rrpAsk},
        {"ask, always refuse", rrpAsk, 13, 0, rrpNever},
        {"ask, always accept", rrpAsk, 14, 1, rrpAlways},
        {"always", rrpAlways, -1, 1, rrpAlways},
        {"never", rrpNever, -1, 0, rrpNever},
    };
    // Every case gets a new Graph id and internet id, so the record that an earlier case was
    // handled does not stop the question.
    int id = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Clearing the requests makes Sent count this case only.
        Web.ClearRequests();
        SetMailboxReadReceiptPolicy(QStringLiteral("anne@corp.example"), c.Policy);
        // Taking the question count first lets the check see only this case's question.
        const size_t asked = Dialogs.Asked().size();
        if (c.Answer >= 0)
            Dialogs.AnswerResult(c.Answer);
        ++id;
        Handle(QStringLiteral("msg-%1").arg(id), QStringLiteral("<m%1@example.org>").arg(id));
        EXPECT_EQ(Dialogs.Asked().size() - asked, c.Answer >= 0 ? 1u : 0u);
        EXPECT_EQ(Sent(), c.Sent);
        // Only the two "always" answers rewrite the mailbox policy; the "once" answers leave it at
        // ask.
        EXPECT_EQ(GetMailboxReadReceiptPolicy(QStringLiteral("anne@corp.example")), c.After);
    }
    // The first question comes from the first case; the check expects the four extra buttons on
    // it.
    const auto &question = Dialogs.Asked().front();
    EXPECT_EQ(question.Extra, (QStringList{QStringLiteral("Accepter cette fois"), QStringLiteral("Refuser cette fois"),
                                           QStringLiteral("Toujours refuser"), QStringLiteral("Toujours accepter")}));
}

TEST_F(ReadReceiptTest, OneQuestionPerMessageEverAndNoneForOwnOrUnaskedMessages)
{
    Dialogs.AnswerResult(7); // refused
    Handle(QStringLiteral("g1"));
    // The second call for the same message puts no question.
    Handle(QStringLiteral("g1"));
    // Another run of the program: the stored record still holds.
    ResetMdnSession();
    CloseDatabase();
    Handle(QStringLiteral("g1"));
    // The same message under another Graph id (same internet id) is the same request.
    Handle(QStringLiteral("g1-copy"));
    EXPECT_EQ(Dialogs.Asked().size(), 1u);
    // The record is found even under an unrelated Graph id, because it is keyed by the internet
    // id.
    EXPECT_TRUE(IsMdnHandled(QStringLiteral("anne@corp.example"), QStringLiteral("other"), QStringLiteral("<m1@example.org>")));

    // Without an internet id the Graph id is the key.
    Dialogs.AnswerResult(7);
    Handle(QStringLiteral("g2"), QString());
    EXPECT_TRUE(IsMdnHandled(QStringLiteral("anne@corp.example"), QStringLiteral("g2"), QString()));
    // Keyed by Graph id, the record is stored as "<mailbox>|<Graph id>" with value "1" in the
    // MdnHandledMessageIds settings.
    EXPECT_EQ(ReadSetting(QStringLiteral("MdnHandledMessageIds"), QStringLiteral("anne@corp.example|g2"), QString()),
              QStringLiteral("1"));

    // Own messages and messages that ask nothing: no question, no record.
    Handle(QStringLiteral("g3"), QStringLiteral("<m3@x>"), QStringLiteral("ANNE@corp.example"));
    Handle(QStringLiteral("g4"), QStringLiteral("<m4@x>"), QStringLiteral("bob@example.org"), false);
    // Only g1 and g2 were asked. Both were refused with answer 7, which is why nothing was sent.
    EXPECT_EQ(Dialogs.Asked().size(), 2u);
    EXPECT_FALSE(IsMdnHandled(QStringLiteral("anne@corp.example"), QStringLiteral("g3"), QStringLiteral("<m3@x>")));
    EXPECT_EQ(Sent(), 0);
}

TEST_F(ReadReceiptTest, MailboxThatMayNotSendSendsNothingAfterTheQuestion)
{
    // The question is still put after an accept, but no Graph request at all follows, not even a
    // draft.
    DenySendFrom(QStringLiteral("anne@corp.example"));
    Dialogs.AnswerResult(6);
    Handle(QStringLiteral("g5"));
    EXPECT_EQ(Dialogs.Asked().size(), 1u);
    EXPECT_TRUE(GraphRequests().isEmpty());
}

TEST_F(ReadReceiptTest, SendingFailureReachesTheCallerAfterTheRecord)
{
    // With the script cleared, only the token route and a 403 answer for every user POST remain.
    // The "always" policy means no question is asked.
    Web.ClearScript();
    Web.On(QStringLiteral("POST"), QStringLiteral("/login/*"), [](const TFixtureRequest &) {
        return TFixtureResponse::Json(200, R"({"token_type":"Bearer","expires_in":3600,"access_token":"tok-1"})");
    });
    Web.On(QStringLiteral("POST"), G(QStringLiteral("/users/*")), [](const TFixtureRequest &) {
        return TFixtureResponse::Json(403, R"({"error":{"code":"ErrorAccessDenied","message":"refus"}})");
    });
    SetMailboxReadReceiptPolicy(QStringLiteral("anne@corp.example"), rrpAlways);
    // The failure surfaces as an exception, yet the message is recorded as handled all the same.
    EXPECT_ANY_THROW(Handle(QStringLiteral("g6"), QStringLiteral("<m6@x>")));
    EXPECT_TRUE(IsMdnHandled(QStringLiteral("anne@corp.example"), QStringLiteral("g6"), QStringLiteral("<m6@x>")));
}

} // namespace

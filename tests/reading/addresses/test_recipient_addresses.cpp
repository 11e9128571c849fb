// Recipient texts to addresses, the account's own addresses, and a display
// name that tries to pass for another sender.

#include "uMailboxTypes.h"
#include "uRecipientAddresses.h"

#include <gtest/gtest.h>
#include <ostream>

// Declared at global scope, beside QString, where gtest looks for it; failures then show the text
// in quotes rather than as bytes.
inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

TEST(RecipientAddresses, AddressOfTheFirstMailbox)
{
    // Address is empty when no real address is found, while Angle falls back to the trimmed text:
    // "Jean <@x.fr>" gives "" and "@x.fr".
    struct Case { QString Text; QString Address; QString Angle; };
    const Case cases[] = {
        {QStringLiteral("@x.fr"), {}, QStringLiteral("@x.fr")},
        {QStringLiteral("Jean Dupont"), {}, QStringLiteral("Jean Dupont")},
        {QStringLiteral("  Jean <jean@x.fr>  "), QStringLiteral("jean@x.fr"), QStringLiteral("jean@x.fr")},
        {QStringLiteral("jean@x.fr"), QStringLiteral("jean@x.fr"), QStringLiteral("jean@x.fr")},
        {QStringLiteral("< jean@x.fr >"), QStringLiteral("jean@x.fr"), QStringLiteral("jean@x.fr")},
        {QStringLiteral("Jean <@x.fr>"), {}, QStringLiteral("@x.fr")},
        {QString(), {}, {}},
        // A display name holding an address never poses as the sender.
        {QStringLiteral("\"<boss@corp.example>\" <eve@evil.example>"), QStringLiteral("eve@evil.example"),
         QStringLiteral("eve@evil.example")},
        {QStringLiteral("<boss@corp.example> <eve@evil.example>"), QStringLiteral("eve@evil.example"),
         QStringLiteral("eve@evil.example")},
        {QStringLiteral("=?UTF-8?Q?=3Cboss@corp.example=3E?= <eve@evil.example>"),
         QStringLiteral("eve@evil.example"), QStringLiteral("eve@evil.example")},
        {QStringLiteral("\"Le \\\"chef\\\" <boss@corp.example>, ok\" <eve@evil.example>"),
         QStringLiteral("eve@evil.example"), QStringLiteral("eve@evil.example")},
        {QStringLiteral("Boss (<boss@corp.example>) <eve@evil.example>"), QStringLiteral("eve@evil.example"),
         QStringLiteral("eve@evil.example")},
        // Lists give their first mailbox.
        {QStringLiteral("A <a@x.fr>, B <b@x.fr>"), QStringLiteral("a@x.fr"), QStringLiteral("a@x.fr")},
        {QStringLiteral("a@x.fr; B <b@x.fr>"), QStringLiteral("a@x.fr"), QStringLiteral("a@x.fr")},
        {QStringLiteral("\"Dupont, Jean\" <jean@x.fr>, b@x.fr"), QStringLiteral("jean@x.fr"), QStringLiteral("jean@x.fr")},
        {QStringLiteral("Dupont, Jean <jean@x.fr>"), QStringLiteral("jean@x.fr"), QStringLiteral("jean@x.fr")},
        {QStringLiteral("Jean <jean@x.fr> (bureau)"), QStringLiteral("jean@x.fr"), QStringLiteral("jean@x.fr")},
    };
    // Each case checks both functions on the same text.
    for (const Case &c : cases) {
        EXPECT_EQ(AddressFromDisplayText(c.Text), c.Address) << c.Text.toStdString();
        EXPECT_EQ(AngleAddress(c.Text), c.Angle) << c.Text.toStdString();
    }
}

TEST(RecipientAddresses, SplitNameAndAddress)
{
    struct Case { QString Text; QString Name; QString Address; };
    // With no name the address stands as the name; with no address the address is empty; a quoted
    // name keeps its quotes.
    const Case cases[] = {
        {QStringLiteral(" Jean Dupont <jean@x.fr> "), QStringLiteral("Jean Dupont"), QStringLiteral("jean@x.fr")},
        {QStringLiteral("<jean@x.fr>"), QStringLiteral("jean@x.fr"), QStringLiteral("jean@x.fr")},
        {QStringLiteral("jean@x.fr"), QStringLiteral("jean@x.fr"), QStringLiteral("jean@x.fr")},
        {QStringLiteral("Jean"), QStringLiteral("Jean"), {}},
        {QStringLiteral("\"<boss@corp.example>\" <eve@evil.example>"), QStringLiteral("\"<boss@corp.example>\""),
         QStringLiteral("eve@evil.example")},
    };
    for (const Case &c : cases) {
        QString name, address;
        SplitNameAndAddress(c.Text, name, address);
        EXPECT_EQ(name, c.Name) << c.Text.toStdString();
        EXPECT_EQ(address, c.Address) << c.Text.toStdString();
    }
    // Empty pieces from ";;" and the trailing ", " are dropped, each piece is trimmed, and the
    // comma inside the quoted name does not split.
    EXPECT_EQ(SplitAddressList(QStringLiteral(" \"B, b\" <b@x.fr> ;; c@x.fr, ")),
              (QStringList{QStringLiteral("\"B, b\" <b@x.fr>"), QStringLiteral("c@x.fr")}));
}

class OwnAddresses : public ::testing::Test
{
protected:
    OwnAddresses()
    {
        // The account's own addresses are its Email and both aliases.
        FEntry.Email = QStringLiteral("moi@x.fr");
        FEntry.Aliases = {QStringLiteral("bo@x.fr"), QStringLiteral("ventes@x.fr")};
    }
    TMailboxEntry FEntry;
};

TEST_F(OwnAddresses, PickAliasComparesWholeAddresses)
{
    struct Case { QString To; QString Cc; QString Alias; };
    const Case cases[] = {
        {QStringLiteral("robo@x.fr"), {}, QStringLiteral("moi@x.fr")},
        {QStringLiteral("bo@x.fr.evil.example"), {}, QStringLiteral("moi@x.fr")},
        {QStringLiteral("Ventes <VENTES@X.FR>"), {}, QStringLiteral("ventes@x.fr")},
        {QStringLiteral("ventes@x.fr"), QStringLiteral("a@y.fr; Bo <bo@x.fr>"), QStringLiteral("bo@x.fr")},
        {QStringLiteral("\"bo@x.fr\" <eve@evil.example>"), {}, QStringLiteral("moi@x.fr")},
        {{}, {}, QStringLiteral("moi@x.fr")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PickAliasInText(&FEntry, c.To, c.Cc), c.Alias) << c.To.toStdString();
    // A null entry gives an empty result, not a fallback.
    EXPECT_EQ(PickAliasInText(nullptr, QStringLiteral("bo@x.fr"), QString()), QString());
}

TEST_F(OwnAddresses, RawHeadersAndDeliveredTo)
{
    const QByteArray folded = "Subject: Essai\r\nto: A <a@y.fr>,\r\n\tB <b@y.fr>,\r\n   ventes@x.fr\r\n"
                              "From: c@y.fr\r\n\r\nDelivered-To: corps@x.fr\r\n";
    // The header name is matched whatever its case, and each folded line, by tab or by spaces, is
    // joined with one space.
    EXPECT_EQ(RawHeaderValue(folded, QStringLiteral("To")), QStringLiteral("A <a@y.fr>, B <b@y.fr>, ventes@x.fr"));
    // The blank line ends the headers, so a matching line in the body is not read.
    EXPECT_EQ(RawHeaderValue(folded, QStringLiteral("Delivered-To")), QString()) << "a line of the body";
    EXPECT_EQ(RawHeaderValue(folded, QStringLiteral("From")), QStringLiteral("c@y.fr"));
    EXPECT_EQ(RawHeaderValue("Subject: R\xC3\xA9union\nX: 1\n\n", QStringLiteral("Subject")), QStringLiteral("Réunion"));
    // Bytes that are not valid UTF-8 are still read, as the expected "Réunion €" shows.
    EXPECT_EQ(RawHeaderValue("Subject: R\xE9union \x80\n\n", QStringLiteral("Subject")), QStringLiteral("Réunion €"));
    // An empty value gives a null string.
    EXPECT_EQ(RawHeaderValue("Subject:\n\n", QStringLiteral("Subject")), QString());

    struct Case { QByteArray Mime; QString Delivered; };
    // Delivered-To wins over X-Original-To, angle brackets are stripped, and headers in the body
    // count for nothing: the last case falls back to the account's Email.
    const Case cases[] = {
        {"Delivered-To: <moi+liste@x.fr>\r\nX-Original-To: autre@x.fr\r\nTo: a@y.fr\r\n\r\n",
         QStringLiteral("moi+liste@x.fr")},
        {"X-Original-To: ventes@x.fr\r\nTo: a@y.fr\r\n\r\n", QStringLiteral("ventes@x.fr")},
        {"Envelope-To: env@x.fr\r\n\r\n", QStringLiteral("env@x.fr")},
        {folded, QStringLiteral("ventes@x.fr")},
        {"To: A <a@y.fr>, moi@x.fr\r\n\r\n", QStringLiteral("a@y.fr")},
        {"To: liste sans crochets\r\n\r\n", QStringLiteral("liste sans crochets")},
        {"Subject: x\r\n\r\nTo: corps@y.fr\r\n", QStringLiteral("moi@x.fr")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DeliveredToAddress(&FEntry, c.Mime), c.Delivered) << c.Mime.toStdString();
    // With no entry there is no Email to fall back to, so the result is empty.
    EXPECT_EQ(DeliveredToAddress(nullptr, "Subject: x\r\n\r\n"), QString());
}

TEST_F(OwnAddresses, RemoveOwnAddresses)
{
    struct Case { QString In; QString Out; };
    // Only bare addresses that match are removed, whatever their case, and the rest are joined
    // with "; "; a piece with a display name stays, and text that is only blanks comes back
    // unchanged.
    const Case cases[] = {
        {QStringLiteral("MOI@X.FR; autre@y.fr"), QStringLiteral("autre@y.fr")},
        {QStringLiteral("moi@x.fr"), QString()},
        {QStringLiteral(" a@y.fr ;; Bo@x.fr; b@y.fr ; "), QStringLiteral("a@y.fr; b@y.fr")},
        {QStringLiteral("Moi <moi@x.fr>; a@y.fr"), QStringLiteral("Moi <moi@x.fr>; a@y.fr")},
        {QStringLiteral("   "), QStringLiteral("   ")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RemoveOwnAddresses(&FEntry, c.In), c.Out) << c.In.toStdString();
    EXPECT_EQ(RemoveOwnAddresses(nullptr, QStringLiteral("moi@x.fr")), QStringLiteral("moi@x.fr"));
}

TEST_F(OwnAddresses, RecipientsRowOnlyForForeignRecipients)
{
    struct Case { QString To; QString Cc; QString ReceivedOn; bool Shown; QString Text; };
    // The row is hidden when every recipient is the account's own or the ReceivedOn address; Cc
    // follows To after five spaces and "Cc : "; quotes around names are dropped; a text without
    // any address hides the row.
    const Case cases[] = {
        {QStringLiteral("moi@x.fr; Bo <BO@x.fr>"), {}, {}, false, {}},
        {QStringLiteral("moi+tag@x.fr"), {}, QStringLiteral("Moi <moi+tag@x.fr>"), false, {}},
        {QStringLiteral("moi@x.fr; bo@x.fr"), QStringLiteral("autre@y.fr"), {}, true,
         QStringLiteral("moi@x.fr; bo@x.fr     Cc : autre@y.fr")},
        {{}, QStringLiteral(" autre@y.fr "), {}, true, QStringLiteral("Cc : autre@y.fr")},
        {QStringLiteral("'Jean Dupont' <j@y.fr>, \"Marie\" <m@y.fr>"), {}, {}, true,
         QStringLiteral("Jean Dupont <j@y.fr>, Marie <m@y.fr>")},
        {QStringLiteral("\"moi@x.fr\" <eve@evil.example>"), {}, {}, true, QStringLiteral("moi@x.fr <eve@evil.example>")},
        {QStringLiteral("Liste interne"), {}, {}, false, {}},
    };
    for (const Case &c : cases) {
        const TRecipientsRow row = PreviewRecipientsRow(&FEntry, c.To, c.Cc, c.ReceivedOn);
        EXPECT_EQ(row.Shown, c.Shown) << c.To.toStdString();
        EXPECT_EQ(row.Text, c.Text) << c.To.toStdString();
    }
    EXPECT_FALSE(PreviewRecipientsRow(nullptr, QStringLiteral("a@y.fr"), {}, {}).Shown);
}

TEST_F(OwnAddresses, GraphReplyAliasFollowsTheAccountsOrder)
{
    // Entries with no address and an entry that is not an object are skipped without failing the
    // call.
    const TJson message = TJson::parse(R"({
        "toRecipients":[{"emailAddress":{"address":"Ventes@x.fr"}},{"emailAddress":{"name":"x"}}],
        "ccRecipients":[{"emailAddress":{"address":"bo@x.fr"}},"garbage"]})");
    EXPECT_EQ(PickAliasInGraphRecipients(FEntry.Aliases, message), QStringLiteral("bo@x.fr"));
    EXPECT_EQ(PickAliasInGraphRecipients({QStringLiteral("ventes@x.fr")}, message), QStringLiteral("ventes@x.fr"));
    EXPECT_EQ(PickAliasInGraphRecipients({QStringLiteral("autre@x.fr")}, message), QString());
    // A message that is not an object gives nothing.
    EXPECT_EQ(PickAliasInGraphRecipients(FEntry.Aliases, TJson::array()), QString());
    // FEntry has no Client here, so no request is made.
    EXPECT_EQ(GraphReplyAlias(&FEntry, QStringLiteral("id")), QString()) << "no Graph client";
}

TEST(RecipientAddresses, IsoToDateTimeOrZero)
{
    const QDateTime expected(QDate(2024, 3, 5), QTime(13, 7, 9), Qt::UTC);
    // A Z suffix, a +01:00 offset, no zone at all (read as UTC), and a padded seven-digit fraction
    // all give the same instant.
    for (const char *text : {"2024-03-05T13:07:09Z", "2024-03-05T14:07:09+01:00", "2024-03-05T13:07:09",
                             " 2024-03-05T13:07:09.0000000Z "})
        EXPECT_EQ(IsoToDateTimeOrZero(QString::fromLatin1(text)), expected) << text;
    // Seven fraction digits are cut to milliseconds: 1234567 gives 123.
    EXPECT_EQ(IsoToDateTimeOrZero(QStringLiteral("2024-03-05T13:07:09.1234567Z")).time().msec(), 123);
    EXPECT_FALSE(IsoToDateTimeOrZero(QString()).isValid());
    EXPECT_FALSE(IsoToDateTimeOrZero(QStringLiteral("hier")).isValid());
}

} // namespace

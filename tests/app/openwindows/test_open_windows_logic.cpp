// The open-windows snapshot text and the local draft files, without widgets.
#include "uOpenWindowsLogic.h"

#include <gtest/gtest.h>

// Readable failures.
inline void PrintTo(const QString &AText, std::ostream *AOut) { *AOut << AText.toStdString(); }

namespace {

TOpenWindowIdentity Mail(const QString &AEmail, const QString &AId, bool AImap = false)
{
    TOpenWindowIdentity w;
    w.Kind = "mail";
    w.UserEmail = AEmail;
    w.MessageId = AId;
    w.IsImap = AImap;
    return w;
}

// Of the nine identities passed in, five come back, in the order given. Left out are the IMAP
// mail, the mail with an empty mailbox, the default identity and the compose window with no
// DraftId. Event, EWS and compose entries each carry their own keys instead of messageId.
TEST(OpenWindowsSnapshot, OnlyWindowsReopenableFromTheirServerInRegistrationOrder)
{
    TOpenWindowIdentity event;
    event.Kind = "event";
    event.UserEmail = "b@ex.fr";
    event.EventId = "ev-1";
    TOpenWindowIdentity ews = Mail("a@ex.fr", "");
    ews.IsEws = true;
    ews.EwsItemId = "item";
    ews.EwsChangeKey = "ck";
    TOpenWindowIdentity compose;
    compose.Kind = "compose";
    compose.UserEmail = "a@ex.fr";
    TOpenWindowIdentity composeOnDraft = compose;
    composeOnDraft.DraftId = "d-1";
    const QString text = BuildOpenWindowsSnapshot({
        Mail("a@ex.fr", "m-1"), Mail("imap@ex.fr", "7", true), event, Mail("a@ex.fr", QString::fromUtf8("é\"\n€")),
        Mail("", "orphan"), TOpenWindowIdentity{}, compose, ews, composeOnDraft});
    EXPECT_EQ(text, QStringLiteral(
        R"([{"type":"mail","mailbox":"a@ex.fr","ews":false,"messageId":"m-1"},)"
        R"({"type":"event","mailbox":"b@ex.fr","eventId":"ev-1"},)"
        R"({"type":"mail","mailbox":"a@ex.fr","ews":false,"messageId":"\u00E9\"\u000A\u20AC"},)"
        R"({"type":"mail","mailbox":"a@ex.fr","ews":true,"ewsItemId":"item","ewsChangeKey":"ck"},)"
        R"({"type":"compose","mailbox":"a@ex.fr","draftId":"d-1"}])"));
    // Every character is below 128, so the whole snapshot is plain ASCII.
    for (QChar c : text)
        ASSERT_LT(c.unicode(), 128);
    // With nothing left to keep, the result is the empty array "[]", not an empty string.
    EXPECT_EQ(BuildOpenWindowsSnapshot({Mail("x@ex.fr", "1", true)}), QStringLiteral("[]"));

    // What was written reads back.
    QList<TSnapshotElement> elements;
    // Parsing gives back the five written elements, with the escapes undone.
    ASSERT_TRUE(ParseOpenWindowsSnapshot(text, elements));
    ASSERT_EQ(elements.size(), 5);
    EXPECT_EQ(elements[2].MessageId, QString::fromUtf8("é\"\n€"));
    EXPECT_TRUE(elements[3].Ews);
    EXPECT_EQ(elements[3].EwsChangeKey, QStringLiteral("ck"));
    EXPECT_EQ(elements[4].DraftId, QStringLiteral("d-1"));
}

// A parse succeeds only when the text is a JSON array. Each array element is counted, whatever its
// shape.
TEST(OpenWindowsSnapshot, ReadingCountsEveryElementAndRefusesWhatIsNoArray)
{
    QList<TSnapshotElement> elements;
    // Rejected inputs: an empty string, a truncated object, an object, a string that merely
    // contains "[]", and a truncated array.
    for (const char *bad : {"", "{", "{\"type\":\"mail\"}", "\"[]\"", "[1,"})
        EXPECT_FALSE(ParseOpenWindowsSnapshot(QString::fromUtf8(bad), elements)) << bad;
    // The number, the string and null are all kept as elements with IsObject false. An unknown
    // type is kept as text. An "ews" given as the string "true" still reads as true.
    ASSERT_TRUE(ParseOpenWindowsSnapshot(R"([1, "x", {"type":"zzz"}, {"type":"mail","ews":"true"}, null])",
                                         elements));
    ASSERT_EQ(elements.size(), 5);
    EXPECT_FALSE(elements[0].IsObject);
    EXPECT_FALSE(elements[1].IsObject);
    EXPECT_TRUE(elements[2].IsObject);
    EXPECT_EQ(elements[2].Type, QStringLiteral("zzz"));
    EXPECT_TRUE(elements[3].Ews);
    EXPECT_TRUE(elements[3].Mailbox.isEmpty());
    EXPECT_FALSE(elements[4].IsObject);
}

// A leading UTF-8 byte order mark is skipped. A member with the wrong type, such as "cc":5, reads
// as empty, and a missing member such as bcc also reads as empty.
TEST(LocalDraftFile, ByteOrderMarkMissingMembersAndMalformedFiles)
{
    TLocalDraft draft;
    ASSERT_TRUE(ParseLocalDraft(QByteArray("\xEF\xBB\xBF") + R"({"mailbox":"a@ex.fr","draftId":"d","subject":"Été",)"
                                    R"("to":"b@ex.fr","bodyHtml":"<p>x</p>","cc":5})",
                                draft));
    EXPECT_EQ(draft.Mailbox, QStringLiteral("a@ex.fr"));
    EXPECT_EQ(draft.Subject, QStringLiteral("Été"));
    EXPECT_EQ(draft.BodyHtml, QStringLiteral("<p>x</p>"));
    EXPECT_TRUE(draft.Cc.isEmpty());
    EXPECT_TRUE(draft.Bcc.isEmpty());
    // Rejected inputs: nothing at all, a byte order mark alone, an array, a truncated object and a
    // bare string.
    for (const QByteArray &bad : {QByteArray(), QByteArray("\xEF\xBB\xBF"), QByteArray("[]"), QByteArray("{\"a\":"),
                                  QByteArray("\"texte\"")})
        EXPECT_FALSE(ParseLocalDraft(bad, draft)) << bad.toStdString();
    EXPECT_TRUE(draft.Mailbox.isEmpty());
}

} // namespace

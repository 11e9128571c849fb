// Outlook message files written with libgsf's compound-file writer, turned
// into Internet messages and read back by our parser and by Python's email
// package; damaged files (cut short, looping sector chains) fail cleanly.

#include "MimeTestUtil.h"
#include "MsgFileWriter.h"
#include "uCompoundFileCheck.h"
#include "uMimeBuilder.h"
#include "uMimeParser.h"
#include "uMsgReader.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Error text the loader reports for files that are not compound files at all, and for a missing
// file.
const char kNotMsg[] = "ce fichier n'est pas un message Outlook (.msg) valide";
// 2025-01-05 09:03:07 UTC as a FILETIME.
constexpr quint64 kFileTime = 133805413870000000ULL;
const QByteArray kPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");

// FDir is a temporary directory removed along with the fixture, so every file a test writes exists
// only for that test.
class MsgReader : public ::testing::Test
{
protected:
    QTemporaryDir FDir;

    // Writes AMessage with 512-byte sectors and returns the path. A failed write only records a
    // failure, so the load that follows also reports its own error.
    QString Write(const TMsgObject &AMessage, const char *AName = "m.msg")
    {
        const QString path = FDir.filePath(QString::fromLatin1(AName));
        EXPECT_TRUE(WriteMsgFile(path, AMessage));
        return path;
    }

    // Writes the message, converts it, and returns the MIME bytes; when the load fails, it records
    // the loader's error text and returns whatever the loader left.
    QByteArray Convert(const TMsgObject &AMessage)
    {
        QByteArray mime;
        QString error;
        EXPECT_TRUE(LoadMsgFileAsMime(Write(AMessage), mime, error)) << error.toStdString();
        return mime;
    }
};

// Byte i is (i * 31 + ASeed) mod 256, so Bytes(3, 1) is 1, 32, 63. Different seeds give different
// contents, which catches swapped attachments.
QByteArray Bytes(int ASize, int ASeed)
{
    QByteArray b(ASize, Qt::Uninitialized);
    for (int i = 0; i < ASize; ++i)
        b[i] = char((i * 31 + ASeed) & 0xFF);
    return b;
}

// Returns the first header line that starts with AName and a colon, matched case-sensitively, as
// the whole line including the name. Returns an empty string when there is no such line.
QString HeaderLine(const QByteArray &AMime, const char *AName)
{
    TMimeHeaders headers;
    QByteArray body;
    SplitHeaderBody(AMime, headers, body);
    for (const QByteArray &h : headers)
        if (h.startsWith(QByteArray(AName) + ":"))
            return QString::fromLatin1(h);
    return QString();
}

// The message of most tests: HTML with an inline image, three kinds of
// recipients, a PDF, a nameless attachment and an embedded message.
TMsgObject FullMessage()
{
    // The CR LF inside subject 0x0037 comes out as two spaces. The From header is taken from
    // 0x0C1A and 0x5D01, the Date from 0x0039, and the HTML body from 0x1013.
    TMsgObject m;
    m.Unicode(0x0037, U8("R\xC3\xA9union\r\nbudget 2026"))
        .Unicode(0x0C1A, QStringLiteral("Jean Dupont"))
        .Unicode(0x5D01, QStringLiteral("jean@example.com"))
        .Unicode(0x0C1F, QStringLiteral("/O=EXCHANGE/CN=JEAN"))
        .Time(0x0039, kFileTime)
        .Unicode(0x1000, QStringLiteral("plain text"))
        .Binary(0x1013, QByteArray("<html><body><p>Bonjour \xC3\xA0 tous</p><img src=\"cid:logo@x\"></body></html>"));
    // Recipient 0 has no 0x0C15 yet still lands in To, alongside kind 1; its address comes from
    // 0x39FE.
    m.Recipient(0).Unicode(0x3001, QStringLiteral("Anna Smith")).Unicode(0x39FE, QStringLiteral("anna@example.org"));
    // Kind 2 goes to Cc, with the address from 0x3003; Python's reading of the header shows the
    // name without its double quotes.
    m.Recipient(1).Int(0x0C15, 2).Unicode(0x3001, U8("Zo\xC3\xAB \"Z\" M\xC3\xBCller")).Unicode(
        0x3003, QStringLiteral("zoe@example.net"));
    // Exchange-only address: shown by name alone.
    m.Recipient(2).Int(0x0C15, 1).Unicode(0x3001, QStringLiteral("Legacy")).Unicode(0x3003, QStringLiteral("/O=X/CN=L"));
    // Kind 3 goes to Bcc. With no name, Python reports the address as the name too.
    m.Recipient(3).Int(0x0C15, 3).Unicode(0x39FE, QStringLiteral("hidden@example.org"));
    // The content id <logo@x> makes the PNG the inline image that the HTML's cid:logo@x refers to;
    // the angle brackets are not part of the cid.
    m.Attachment(0).Unicode(0x3707, QStringLiteral("logo.png")).Unicode(0x370E, QStringLiteral("image/png"))
        .Unicode(0x3712, QStringLiteral("<logo@x>")).Binary(0x3701, kPng);
    // Named only through 0x3704 and given no type, the attachment gets its type from the
    // extension: application/pdf.
    m.Attachment(1).Unicode(0x3704, QStringLiteral("RAPPORT.PDF")).Binary(0x3701, Bytes(10000, 1));
    // A name that is only an extension becomes piece_jointe.docx, typed application/octet-stream.
    m.Attachment(2).Unicode(0x3703, QStringLiteral(".docx")).Binary(0x3701, Bytes(100, 2));
    // 0x3705 set to 5, together with an embedded object, makes a message/rfc822 part named from
    // the attachment's 0x0037 plus .eml. The embedded object is filled through the returned
    // reference.
    TMsgObject &embedded = m.Attachment(3).Int(0x3705, 5).Unicode(0x0037, QStringLiteral("Rapport")).Embedded();
    embedded.Unicode(0x0037, QStringLiteral("Inner subject")).Unicode(0x1000, QStringLiteral("inner body"));
    embedded.Recipient(0).Unicode(0x39FE, QStringLiteral("inner@example.org"));
    return m;
}

// Python reports each address as a [name, address] pair.
QJsonArray Pair(const char *AName, const char *AAddress)
{
    return QJsonArray{U8(AName), U8(AAddress)};
}

// The converted message must be pure ASCII. Its headers, structure and parts are then checked
// through Python's email package and through our own parser.
TEST_F(MsgReader, ConvertsAFullMessage)
{
    const QByteArray mime = Convert(FullMessage());
    // Pure ASCII, CR LF line ends.
    for (char c : mime)
        ASSERT_LT(static_cast<unsigned char>(c), 128);
    EXPECT_EQ(HeaderLine(mime, "From"), QStringLiteral("From: \"Jean Dupont\" <jean@example.com>"));
    EXPECT_EQ(HeaderLine(mime, "To"), QStringLiteral("To: \"Anna Smith\" <anna@example.org>, Legacy"));
    EXPECT_EQ(HeaderLine(mime, "Date"), QStringLiteral("Date: Sun, 05 Jan 2025 09:03:07 +0000"));
    // No Message-ID property is set, so no Message-ID header is written.
    EXPECT_EQ(HeaderLine(mime, "Message-ID"), QString());
    // The image the HTML refers to sits with the HTML in a multipart/related, which itself sits
    // with the other attachments in a multipart/mixed.
    EXPECT_TRUE(mime.contains("\r\nContent-Type: multipart/mixed; boundary=\"----=_mixed_"));
    EXPECT_TRUE(mime.contains("\r\nContent-Type: multipart/related; type=\"text/html\"; boundary=\"----=_related_"));

    QString error;
    const QJsonObject py = ReadWithPython(mime, error);
    ASSERT_FALSE(py.isEmpty()) << error.toStdString();
    EXPECT_EQ(py["from"].toArray(), QJsonArray{Pair("Jean Dupont", "jean@example.com")});
    EXPECT_EQ(py["to"].toArray(), (QJsonArray{Pair("Anna Smith", "anna@example.org"), Pair("", "Legacy")}));
    EXPECT_EQ(py["cc"].toArray(), QJsonArray{Pair("Zo\xC3\xAB Z M\xC3\xBCller", "zoe@example.net")});
    EXPECT_EQ(py["bcc"].toArray(), QJsonArray{Pair("hidden@example.org", "hidden@example.org")});
    EXPECT_EQ(py["subject"].toString(), U8("R\xC3\xA9union  budget 2026"));
    EXPECT_EQ(py["html"].toString(),
              U8("<html><body><p>Bonjour \xC3\xA0 tous</p><img src=\"cid:logo@x\"></body></html>"));
    const QJsonArray inl = py["inline"].toArray();
    ASSERT_EQ(inl.size(), 1);
    EXPECT_EQ(inl[0]["cid"].toString(), QStringLiteral("logo@x"));
    EXPECT_EQ(inl[0]["filename"].toString(), QStringLiteral("logo.png"));
    EXPECT_EQ(QByteArray::fromBase64(inl[0]["data"].toString().toLatin1()), kPng);
    const QJsonArray att = py["attachments"].toArray();
    // Three attachments; the inline image is reported separately.
    ASSERT_EQ(att.size(), 3);
    EXPECT_EQ(att[0]["filename"].toString(), QStringLiteral("RAPPORT.PDF"));
    EXPECT_EQ(att[0]["type"].toString(), QStringLiteral("application/pdf"));
    EXPECT_EQ(QByteArray::fromBase64(att[0]["data"].toString().toLatin1()), Bytes(10000, 1));
    EXPECT_EQ(att[1]["filename"].toString(), QStringLiteral("piece_jointe.docx"));
    EXPECT_EQ(att[1]["type"].toString(), QStringLiteral("application/octet-stream"));
    EXPECT_EQ(att[2]["filename"].toString(), QStringLiteral("Rapport.eml"));
    EXPECT_EQ(att[2]["type"].toString(), QStringLiteral("message/rfc822"));

    // Our own parser: the HTML body, the image inline, the rest listed, and
    // the embedded message readable in turn.
    QString html;
    const QList<TMimePartInfo> parts = ParseMimeForDisplay(mime, html);
    EXPECT_EQ(html, U8("<html><body><p>Bonjour \xC3\xA0 tous</p><img src=\"cid:logo@x\"></body></html>"));
    // Our parser lists the inline image first, then the three other attachments in attachment
    // order.
    ASSERT_EQ(parts.size(), 4);
    EXPECT_TRUE(parts[0].IsInline);
    EXPECT_EQ(parts[0].ContentId, QStringLiteral("logo@x"));
    EXPECT_EQ(parts[0].Data, kPng);
    EXPECT_EQ(parts[1].FileName, QStringLiteral("RAPPORT.PDF"));
    EXPECT_EQ(parts[1].Data, Bytes(10000, 1));
    EXPECT_EQ(parts[2].Data, Bytes(100, 2));
    EXPECT_EQ(parts[3].ContentType, QStringLiteral("message/rfc822"));
    EXPECT_FALSE(parts[3].IsInline);
    QString innerHtml;
    // The embedded part is itself a complete MIME message that our parser can read; its plain body
    // comes out wrapped in a pre element.
    ParseMimeForDisplay(parts[3].Data, innerHtml);
    EXPECT_EQ(HeaderLine(parts[3].Data, "Subject"), QStringLiteral("Subject: Inner subject"));
    EXPECT_EQ(HeaderLine(parts[3].Data, "To"), QStringLiteral("To: \"inner@example.org\" <inner@example.org>"));
    EXPECT_EQ(innerHtml, QStringLiteral("<pre style=\"white-space:pre-wrap;word-wrap:break-word;font-family:"
                                        "inherit;\">inner body</pre>"));
}

// The same message written with 512- and 4096-byte sectors must convert to the same body, the same
// part names and, apart from embedded messages, the same data.
TEST_F(MsgReader, LargeSectorFilesReadTheSame)
{
    const QString small = FDir.filePath(QStringLiteral("512.msg"));
    const QString large = FDir.filePath(QStringLiteral("4096.msg"));
    ASSERT_TRUE(WriteMsgFile(small, FullMessage(), 512));
    ASSERT_TRUE(WriteMsgFile(large, FullMessage(), 4096));
    QFile f(large);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Byte 0x1E holds the sector size as a power of two: 12 means 2^12 = 4096.
    ASSERT_EQ(f.read(0x20).at(0x1E), 12); // 4096-byte sectors
    QByteArray a, b;
    QString error;
    ASSERT_TRUE(LoadMsgFileAsMime(small, a, error)) << error.toStdString();
    ASSERT_TRUE(LoadMsgFileAsMime(large, b, error)) << error.toStdString();
    QString htmlA, htmlB;
    const QList<TMimePartInfo> partsA = ParseMimeForDisplay(a, htmlA);
    const QList<TMimePartInfo> partsB = ParseMimeForDisplay(b, htmlB);
    EXPECT_EQ(htmlA, htmlB);
    ASSERT_EQ(partsA.size(), partsB.size());
    for (qsizetype i = 0; i < partsA.size(); ++i) {
        EXPECT_EQ(partsA[i].FileName, partsB[i].FileName);
        // Embedded messages differ only by their generated boundaries.
        if (partsA[i].ContentType != QLatin1String("message/rfc822")) {
            EXPECT_EQ(partsA[i].Data, partsB[i].Data);
        }
    }
    EXPECT_EQ(HeaderLine(a, "To"), HeaderLine(b, "To"));
}

// Maps which of HTML body, plain body, image and PDF are present to the top Content-Type and to
// what our parser shows. An image is inline only alongside an HTML body. With RTF only, a notice
// replaces the body and the attachments remain.
TEST_F(MsgReader, BodyKindDecidesTheStructure)
{
    const struct
    {
        const char *Name;
        bool Html, Plain, Image, Pdf;
        const char *TopType;
        const char *Body;
        bool ImageInline;
    } cases[] = {
        {"html and image", true, false, true, false, "multipart/related", "<p>h</p>", true},
        {"html, image and pdf", true, true, true, true, "multipart/mixed", "<p>h</p>", true},
        {"plain and image: no inline without HTML", false, true, true, false, "multipart/mixed", "p", false},
        {"html only", true, false, false, false, "text/html", "<p>h</p>", false},
        {"plain only", false, true, false, false, "text/plain", "p", false},
        {"RTF only keeps attachments", false, false, false, true, "multipart/mixed",
         "(Le corps de ce message n'est disponible qu'au format RTF, non pris en charge par cette version - les "
         "pi\xC3\xA8" "ces jointes et les en-t\xC3\xAAtes restent consultables.)", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TMsgObject m;
        m.Unicode(0x0037, QStringLiteral("S"));
        if (c.Html)
            m.Unicode(0x1013, QStringLiteral("<p>h</p>"));
        if (c.Plain)
            m.Unicode(0x1000, QStringLiteral("p"));
        if (c.Image)
            m.Attachment(0).Unicode(0x3707, QStringLiteral("i.png")).Unicode(0x3712, QStringLiteral("i1")).Binary(
                0x3701, kPng);
        if (c.Pdf)
            m.Attachment(1).Unicode(0x3707, QStringLiteral("d.pdf")).Binary(0x3701, QByteArray("%PDF-1.4"));
        const QByteArray mime = Convert(m);
        EXPECT_TRUE(HeaderLine(mime, "Content-Type").startsWith(QLatin1String("Content-Type: ") + QLatin1String(c.TopType)))
            << HeaderLine(mime, "Content-Type").toStdString();
        QString html;
        const QList<TMimePartInfo> parts = ParseMimeForDisplay(mime, html);
        // An HTML body is shown unchanged; otherwise the shown HTML must contain the plain text or
        // the notice.
        if (c.Html)
            EXPECT_EQ(html, U8(c.Body));
        else
            EXPECT_TRUE(html.contains(U8(c.Body))) << html.toStdString();
        // Bodies never count as parts, so the parts are only the image and the PDF.
        EXPECT_EQ(parts.size(), int(c.Image) + int(c.Pdf));
        if (c.Image) {
            EXPECT_EQ(parts[0].IsInline, c.ImageInline);
            EXPECT_EQ(parts[0].ContentType, QStringLiteral("image/png"));
        }
        // No time property is set, so there is no Date header.
        EXPECT_EQ(HeaderLine(mime, "Date"), QString());
    }
}

TEST_F(MsgReader, ManyRecipientsAndAttachmentsInTheirOrder)
{
    // Storages are listed and opened once each: every recipient and every
    // attachment comes out once, in the order of their numbers.
    TMsgObject m;
    m.Unicode(0x0037, QStringLiteral("Liste")).Unicode(0x1000, QStringLiteral("corps"));
    QStringList to, cc;
    // Every third recipient (0, 3, 6 and so on) is kind 2 and goes to Cc; the rest are kind 1 and
    // go to To. Without a name, each shows as "address" <address>.
    for (int i = 0; i < 1500; ++i) {
        const QString address = QStringLiteral("u%1@example.org").arg(i);
        m.Recipient(i).Int(0x0C15, i % 3 == 0 ? 2 : 1).Unicode(0x39FE, address);
        (i % 3 == 0 ? cc : to) << QLatin1Char('"') + address + QStringLiteral("\" <") + address + QLatin1Char('>');
    }
    // Forty attachments of 10 to 49 bytes, each with its own seed.
    for (int i = 0; i < 40; ++i)
        m.Attachment(i).Unicode(0x3707, QStringLiteral("f%1.bin").arg(i)).Binary(0x3701, Bytes(10 + i, i));
    const QByteArray mime = Convert(m);
    // Both headers keep recipient-number order across all 1500 recipients. Storage names run from
    // #00000000 to #000005DB, and their text order matches number order.
    EXPECT_EQ(HeaderLine(mime, "To"), QStringLiteral("To: ") + to.join(QStringLiteral(", ")));
    EXPECT_EQ(HeaderLine(mime, "Cc"), QStringLiteral("Cc: ") + cc.join(QStringLiteral(", ")));
    QString html;
    const QList<TMimePartInfo> parts = ParseMimeForDisplay(mime, html);
    ASSERT_EQ(parts.size(), 40);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(parts[i].FileName, QStringLiteral("f%1.bin").arg(i));
        EXPECT_EQ(parts[i].Data, Bytes(10 + i, i));
    }
}

TEST_F(MsgReader, PropertyFallbacks)
{
    TMsgObject m;
    // Both subject forms: the UTF-16 one wins; the 8-bit sender name is
    // Windows-1252; no sender SMTP address and no recipient objects.
    m.Unicode(0x0037, QStringLiteral("unicode")).Ansi(0x0037, "ansi")
        .Ansi(0x0042, "Ren\xE9 \x80").Unicode(0x0C1F, QStringLiteral("/O=ORG/CN=RENE"))
        .Unicode(0x0E04, QStringLiteral("Anna; Bob")).Unicode(0x0E03, U8("Zo\xC3\xAB"))
        .Time(0x0E06, kFileTime).Unicode(0x1000, QStringLiteral("x"));
    // An embedded message with no name anywhere is named message.eml.
    m.Attachment(0).Int(0x3705, 5).Embedded().Unicode(0x1000, QStringLiteral("no name"));
    // A given name is kept as it stands, case included.
    m.Attachment(1).Int(0x3705, 5).Unicode(0x3707, QStringLiteral("Rapport.EML")).Embedded();
    // Data with no name at all becomes piece_jointe.
    m.Attachment(2).Binary(0x3701, QByteArray("no names at all"));
    // An attachment without data is left out, which is why three parts remain.
    m.Attachment(3).Unicode(0x3707, QStringLiteral("missing data"));
    const QByteArray mime = Convert(m);
    EXPECT_EQ(HeaderLine(mime, "Subject"), QStringLiteral("Subject: unicode"));
    EXPECT_EQ(HeaderLine(mime, "From"), QStringLiteral("From: =?UTF-8?B?") +
                                            QString::fromLatin1(U8("Ren\xC3\xA9 \xE2\x82\xAC").toUtf8().toBase64()) +
                                            QStringLiteral("?="));
    // "Anna; Bob" is printable ASCII and is copied as it stands; the non-ASCII Cc text becomes an
    // encoded word.
    EXPECT_EQ(HeaderLine(mime, "To"), QStringLiteral("To: Anna; Bob"));
    EXPECT_EQ(HeaderLine(mime, "Cc"), QStringLiteral("Cc: =?UTF-8?B?Wm/Dqw==?="));
    // With no 0x0039, the Date comes from 0x0E06.
    EXPECT_EQ(HeaderLine(mime, "Date"), QStringLiteral("Date: Sun, 05 Jan 2025 09:03:07 +0000"));
    QString html;
    const QList<TMimePartInfo> parts = ParseMimeForDisplay(mime, html);
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0].FileName, QStringLiteral("message.eml"));
    EXPECT_EQ(parts[1].FileName, QStringLiteral("Rapport.EML"));
    EXPECT_EQ(parts[2].FileName, QStringLiteral("piece_jointe"));
    EXPECT_EQ(parts[2].Data, QByteArray("no names at all"));
}

// Builds six nested embedded messages and follows them through our parser. The subject must match
// at every level reached, and the chain must end after four levels with a message that lists no
// parts.
TEST_F(MsgReader, EmbeddedMessagesAreFollowedFourLevelsDeep)
{
    TMsgObject top;
    top.Unicode(0x0037, QStringLiteral("level 0"));
    TMsgObject *cur = &top;
    for (int level = 1; level <= 6; ++level) {
        // cur moves to the new embedded object, so each level sits in attachment 0 of the level
        // above.
        cur = &cur->Attachment(0).Int(0x3705, 5).Embedded();
        cur->Unicode(0x0037, QStringLiteral("level %1").arg(level));
    }
    QByteArray mime = Convert(top);
    int levels = 0;
    while (true) {
        QString html;
        const QList<TMimePartInfo> parts = ParseMimeForDisplay(mime, html);
        EXPECT_EQ(HeaderLine(mime, "Subject"), QStringLiteral("Subject: level %1").arg(levels));
        if (parts.isEmpty())
            break;
        ASSERT_EQ(parts[0].ContentType, QStringLiteral("message/rfc822"));
        mime = parts[0].Data;
        ++levels;
    }
    EXPECT_EQ(levels, 4);
}

// Values carrying CR LF followed by header-like text, along with quotes, a backslash and a
// non-ASCII type, must each stay on their own header line.
TEST_F(MsgReader, ValuesFromTheFileStayOnTheirHeaderLine)
{
    TMsgObject m;
    m.Unicode(0x0037, QStringLiteral("a\r\nX-Evil: subject"))
        .Unicode(0x0C1A, QStringLiteral("N\r\nX-Evil: name\\"))
        .Unicode(0x5D01, QStringLiteral("a@b>\r\nX-Evil: from"))
        .Unicode(0x1013, QStringLiteral("<p>x</p>"));
    m.Recipient(0).Unicode(0x39FE, QStringLiteral("r@x\r\nX-Evil: to"));
    m.Attachment(0).Unicode(0x3707, QStringLiteral("f\"1\r\nX-Evil: file.png")).Unicode(0x370E,
        QStringLiteral("image/png\r\nX-Evil: type")).Unicode(0x3712, QStringLiteral("c\r\nX-Evil: cid")).Binary(0x3701, kPng);
    m.Attachment(1).Unicode(0x3707, U8("\xC3\xA9t\xC3\xA9.txt")).Unicode(0x370E, U8("text/pl\xC3\xA0in")).Binary(0x3701, "x");
    const QByteArray mime = Convert(m);
    // CR LF turn into two spaces, so no line of the output begins with X-Evil.
    EXPECT_FALSE(mime.contains("\nX-Evil")) << mime.toStdString();
    // A non-ASCII character in a Content-Type becomes a question mark, while the name parameter
    // becomes an encoded word.
    EXPECT_TRUE(mime.contains("Content-Type: text/pl?in; name=\"=?UTF-8?B?w6l0w6kudHh0?=\""));
    QString html, error;
    const QList<TMimePartInfo> parts = ParseMimeForDisplay(mime, html);
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].FileName, QStringLiteral("f\"1  X-Evil: file.png"));
    EXPECT_EQ(parts[1].FileName, U8("\xC3\xA9t\xC3\xA9.txt"));
    const QJsonObject py = ReadWithPython(mime, error);
    ASSERT_FALSE(py.isEmpty()) << error.toStdString();
    EXPECT_EQ(py["subject"].toString(), QStringLiteral("a  X-Evil: subject"));
    EXPECT_EQ(py["from"].toArray(), QJsonArray{Pair("N  X-Evil: name\\", "a@b")});
    // A double quote in a file name does not end the quoted parameter early.
    ASSERT_EQ(py["inline"].toArray().size(), 1);
    EXPECT_EQ(py["inline"].toArray()[0].toObject()["filename"].toString(), QStringLiteral("f\"1  X-Evil: file.png"));
    // In the RFC 2231 form the double quote is percent-encoded as %22.
    EXPECT_EQ(EncodeFileNameParameter(QStringLiteral("filename"), QStringLiteral("a\"b.pdf")),
              QStringLiteral("filename*=UTF-8''a%22b.pdf"));
    const QList<TMsgAddress> list{TMsgAddress{"A", "a@x", 1}, TMsgAddress{"C", "c@x", 2}, TMsgAddress{"B", "b@x", 1}, TMsgAddress{"", "", 1}};
}

TEST(MsgReaderHelpers, HeaderTextsAndNames)
{
    const struct
    {
        const char *Input, *Expected;
    } texts[] = {
        {"", ""},
        {"  plain \r\n", "plain"},
        {"a\r\nb", "a  b"},
        {"caf\xC3\xA9", "=?UTF-8?B?Y2Fmw6k=?="},
        {"tab\there", "=?UTF-8?B?dGFiCWhlcmU=?="},
    };
    // EncodeHeaderText trims outer white space, turns CR LF into two spaces, and leaves empty
    // input empty. As soon as a character is not printable ASCII, a tab included, it produces a
    // UTF-8 Base64 encoded word.
    for (const auto &c : texts)
        EXPECT_EQ(EncodeHeaderText(U8(c.Input)), U8(c.Expected)) << c.Input;

    const struct
    {
        const char *Name, *Address, *Expected;
    } addresses[] = {
        {"Jean", "j@x.org", "\"Jean\" <j@x.org>"},
        {"Say \"hi\"", "j@x.org", "\"Say hi\" <j@x.org>"},
        {"Ren\xC3\xA9", "r@x.org", "=?UTF-8?B?UmVuw6k=?= <r@x.org>"},
        {"", "j@x.org", "<j@x.org>"},
        {"Only name", "", "Only name"},
        {"", "", ""},
    };
    // A plain name is quoted with its own quotes dropped, and a non-ASCII name becomes an unquoted
    // encoded word. A missing name leaves <address>, a missing address leaves the name alone, and
    // both missing give an empty string.
    for (const auto &c : addresses)
        EXPECT_EQ(FormatMsgAddress({U8(c.Name), U8(c.Address), 1}), U8(c.Expected)) << c.Name;

    const QList<TMsgAddress> list{{"A", "a@x", 1}, {"C", "c@x", 2}, {"B", "b@x", 1}, {"", "", 1}};
    // Only addresses of the requested kind are joined, in list order. The fourth entry formats to
    // an empty string but still takes a separator, hence the trailing ", ". Kind 3 has no entries
    // and yields an empty string.
    EXPECT_EQ(JoinMsgAddresses(list, 1), QStringLiteral("\"A\" <a@x>, \"B\" <b@x>, "));
    EXPECT_EQ(JoinMsgAddresses(list, 2), QStringLiteral("\"C\" <c@x>"));
    EXPECT_EQ(JoinMsgAddresses(list, 3), QString());

    const struct
    {
        const char *Name, *Type;
    } types[] = {{"a.JPG", "image/jpeg"}, {"a.jpeg", "image/jpeg"}, {"b.png", "image/png"}, {"c.gif", "image/gif"},
                 {"d.Pdf", "application/pdf"}, {"e.txt", "text/plain"}, {"f.htm", "text/html"},
                 {"g.html", "text/html"}, {"h.docx", "application/octet-stream"}, {"pdf", "application/octet-stream"},
                 {"", "application/octet-stream"}};
    // Extensions match regardless of case; a name with no dot, or an empty name, falls back to
    // application/octet-stream.
    for (const auto &c : types)
        EXPECT_EQ(GuessMimeTypeFromExtension(QString::fromLatin1(c.Name)), QString::fromLatin1(c.Type)) << c.Name;

    EXPECT_EQ(PropertyStreamName(0x37, 0x1F), QStringLiteral("__substg1.0_0037001F"));
    EXPECT_EQ(PropertyStreamName(0x3701, 0x000D), QStringLiteral("__substg1.0_3701000D"));
    // Valid UTF-8 is kept; anything else is read as Windows-1252, as the expected UTF-8 result
    // shows.
    EXPECT_EQ(DecodeUtf8Or1252("caf\xC3\xA9"), U8("caf\xC3\xA9"));
    EXPECT_EQ(DecodeUtf8Or1252("caf\xE9 \x80"), U8("caf\xC3\xA9 \xE2\x82\xAC"));
    EXPECT_TRUE(IsPrintableAscii(QString()));
    EXPECT_FALSE(IsPrintableAscii(QStringLiteral("a\tb")));
}

// ---- Files that are not messages or are damaged --------------------------

quint32 Le32(const QByteArray &AData, qsizetype APos)
{
    // Reads four bytes at APos as a little-endian value; APos + 3 must lie inside AData.
    return quint32(quint8(AData[APos])) | quint32(quint8(AData[APos + 1])) << 8 |
           quint32(quint8(AData[APos + 2])) << 16 | quint32(quint8(AData[APos + 3])) << 24;
}

// Writes AValue little-endian over four existing bytes; APos + 3 must lie inside AData.
void SetLe32(QByteArray &AData, qsizetype APos, quint32 AValue)
{
    for (int i = 0; i < 4; ++i)
        AData[APos + i] = char((AValue >> (8 * i)) & 0xFF);
}

// Offset in the file of the allocation-table entry of sector ASector
// (512-byte sectors, table sectors listed in the header).
qsizetype FatEntryOffset(const QByteArray &AFile, quint32 ASector)
{
    // Each 512-byte table sector holds 128 four-byte entries, and the header lists the table
    // sectors from offset 0x4C. Sector n starts at (n + 1) * 512 because the header takes the
    // first 512 bytes. For example, sector 130 has its entry in the second listed table sector, 8
    // bytes in.
    const quint32 fatSector = Le32(AFile, 0x4C + 4 * (ASector / 128));
    return (qsizetype(fatSector) + 1) * 512 + (ASector % 128) * 4;
}

// Offset in the file of the directory entry named AName, following the
// directory's own chain.
qsizetype EntryOf(const QByteArray &AFile, const QString &AName)
{
    // The directory's first sector is read from header offset 0x30. Values from 0xFFFFFFFA up are
    // marks rather than sectors, so the walk stops at end of chain. The guard also stops it after
    // 1000 sectors, 4000 entries, so a looping chain ends too.
    quint32 sector = Le32(AFile, 0x30);
    for (int guard = 0; sector < 0xFFFFFFFA && guard < 1000; ++guard) {
        const qsizetype base = (qsizetype(sector) + 1) * 512;
        for (int e = 0; e < 4; ++e) {
            const qsizetype entry = base + e * 128;
            // Offset 0x40 holds the name length in bytes, terminating null included: "Root Entry"
            // is 10 characters and is stored as 22. std::max keeps a zero length from going
            // negative.
            const int nameBytes = quint8(AFile[entry + 0x40]) | quint8(AFile[entry + 0x41]) << 8;
            const QString name = QString::fromUtf16(reinterpret_cast<const char16_t *>(AFile.constData() + entry),
                                                    std::max(0, nameBytes / 2 - 1));
            if (name == AName)
                return entry;
        }
        sector = Le32(AFile, FatEntryOffset(AFile, sector));
    }
    // When no entry matches, the test fails and 0 is returned, which is the offset of the file
    // header.
    ADD_FAILURE() << "no entry " << AName.toStdString();
    return 0;
}

quint32 StartSectorOf(const QByteArray &AFile, const QString &AName)
{
    // Offset 0x74 of a directory entry holds the start sector of its data.
    return Le32(AFile, EntryOf(AFile, AName) + 0x74);
}

// A compound file (512-byte sectors) whose root holds AStorages empty
// storages in a balanced tree, as a writer that balances its trees lays out
// a storage with that many entries.
QByteArray FlatCompoundFile(quint32 AStorages)
{
    // One entry per storage plus the root; four 128-byte entries fit in one sector.
    const quint32 entries = AStorages + 1;
    const quint32 dirSectors = (entries + 3) / 4;
    quint32 fatSectors = 1;
    // The table must have an entry for every used sector, its own sectors included. For 3
    // storages, one directory sector and one table sector suffice. For 20000, the 20001 entries
    // take 5001 directory sectors and 40 table sectors, since 40 × 127 ≥ 5001 while 39 × 127 <
    // 5001.
    while (fatSectors * 128 < fatSectors + dirSectors)
        ++fatSectors;
    const quint32 sectors = fatSectors + dirSectors;
    // Header plus sectors: for 3 storages, 3 × 512 = 1536 bytes.
    QByteArray file((sectors + 1) * 512, '\0');
    file.replace(0, 8, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    file[0x18] = 0x3E;
    file[0x1A] = 3;
    file[0x1C] = char(0xFE);
    file[0x1D] = char(0xFF);
    // The 9 at offset 0x1E gives 2^9 = 512-byte sectors; the other header fields are set as a file
    // with such sectors needs them.
    file[0x1E] = 9;
    file[0x20] = 6;
    // Table sectors come first (0 to fatSectors - 1), so the directory starts right after them, at
    // the sector EntryOf reads from offset 0x30.
    SetLe32(file, 0x2C, fatSectors);
    SetLe32(file, 0x30, fatSectors);
    SetLe32(file, 0x38, 4096);
    SetLe32(file, 0x3C, 0xFFFFFFFE);
    SetLe32(file, 0x44, 0xFFFFFFFE);
    // The header lists up to 109 table sectors; unused slots hold 0xFFFFFFFF.
    for (quint32 i = 0; i < 109; ++i)
        SetLe32(file, 0x4C + 4 * i, i < fatSectors ? i : 0xFFFFFFFF);
    // Table sectors are marked as such, each directory sector points to the next, the last one
    // ends the chain, and all remaining entries are free. Because table sector 0 is sector 0, the
    // entry for sector s lies at 512 + 4s.
    for (quint32 sector = 0; sector < fatSectors * 128; ++sector) {
        quint32 next = 0xFFFFFFFF;
        if (sector < fatSectors)
            next = 0xFFFFFFFD;
        else if (sector < sectors)
            next = sector + 1 < sectors ? sector + 1 : 0xFFFFFFFE;
        SetLe32(file, 512 + 4 * sector, next);
    }
    const auto entry = [&](quint32 AIndex) { return qsizetype(fatSectors + 1) * 512 + qsizetype(AIndex) * 128; };
    // Every slot of every directory sector is initialised. Used slots get a name, its length and a
    // type: 5 for the root, 1 for a storage. All slots get empty left, right and child links and
    // an end-of-chain start sector.
    for (quint32 i = 0; i < dirSectors * 4; ++i) {
        const qsizetype e = entry(i);
        const QString name = i == 0 ? QStringLiteral("Root Entry") : QStringLiteral("S%1").arg(i);
        if (i < entries) {
            file.replace(e, name.size() * 2, QByteArray(reinterpret_cast<const char *>(name.utf16()), name.size() * 2));
            file[e + 0x40] = char((name.size() + 1) * 2);
            file[e + 0x42] = char(i == 0 ? 5 : 1);
        }
        for (int link : {0x44, 0x48, 0x4C})
            SetLe32(file, e + link, 0xFFFFFFFF);
        SetLe32(file, e + 0x74, 0xFFFFFFFE);
    }
    // Entries 1 .. AStorages as a balanced tree under the root.
    const std::function<quint32(quint32, quint32)> tree = [&](quint32 ALow, quint32 AHigh) -> quint32 {
        if (ALow > AHigh)
            return 0xFFFFFFFF;
        const quint32 mid = ALow + (AHigh - ALow) / 2;
        SetLe32(file, entry(mid) + 0x44, mid > ALow ? tree(ALow, mid - 1) : 0xFFFFFFFF);
        SetLe32(file, entry(mid) + 0x48, tree(mid + 1, AHigh));
        return mid;
    };
    // The root's child link (0x4C) points at the top of that tree.
    SetLe32(file, entry(0) + 0x4C, tree(1, AStorages));
    return file;
}

TEST_F(MsgReader, StorageWithTooManyEntriesIsRefused)
{
    // Reading a storage takes time in the square of its number of entries:
    // beyond far more than any message holds, the file is refused.
    const struct
    {
        quint32 Storages;
        bool Accepted;
    } cases[] = {{3, true}, {20000, true}, {20001, false}, {60000, false}};
    // The limit lies between 20000 and 20001 entries in one storage. A refused file must also fail
    // to load, with the open-failure text.
    for (const auto &c : cases) {
        const QString path = FDir.filePath(QStringLiteral("flat%1.msg").arg(c.Storages));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(FlatCompoundFile(c.Storages));
        f.close();
        QString problem;
        EXPECT_EQ(CheckCompoundFile(path, problem), c.Accepted) << c.Storages << " " << problem.toStdString();
        if (c.Accepted)
            continue;
        QByteArray mime;
        QString error;
        EXPECT_FALSE(LoadMsgFileAsMime(path, mime, error));
        EXPECT_EQ(error, QStringLiteral("ouverture impossible (0x800300FB)"));
    }
    // The small one also opens and converts (an empty message).
    QByteArray mime;
    QString error;
    // flat3.msg was written in the loop above; with no properties it converts to an empty message.
    EXPECT_TRUE(LoadMsgFileAsMime(FDir.filePath(QStringLiteral("flat3.msg")), mime, error)) << error.toStdString();
}

// A renamed text message, an empty file, a file holding only the first four signature bytes, and a
// missing path all give kNotMsg and produce no output.
TEST_F(MsgReader, NotACompoundFile)
{
    const struct
    {
        const char *Name;
        QByteArray Content;
    } cases[] = {
        {"renamed.msg", "From: a@b\r\nSubject: eml\r\n\r\nbody\r\n"},
        {"empty.msg", ""},
        {"short.msg", QByteArray("\xD0\xCF\x11\xE0", 4)},
    };
    for (const auto &c : cases) {
        const QString path = FDir.filePath(QString::fromLatin1(c.Name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.Content);
        f.close();
        QByteArray mime;
        QString error;
        EXPECT_FALSE(LoadMsgFileAsMime(path, mime, error)) << c.Name;
        EXPECT_EQ(error, QString::fromLatin1(kNotMsg));
        EXPECT_TRUE(mime.isEmpty());
    }
    QByteArray mime;
    QString error;
    EXPECT_FALSE(LoadMsgFileAsMime(FDir.filePath(QStringLiteral("missing.msg")), mime, error));
    EXPECT_EQ(error, QString::fromLatin1(kNotMsg));
}

// Cuts and chain or tree corruptions of a good file: every load must fail with the open-failure or
// damaged-file text and return no bytes.
TEST_F(MsgReader, DamagedFilesFailCleanly)
{
    const QString path = Write(FullMessage(), "good.msg");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    f.close();
    // Larger than 4096 bytes, so every cut below falls inside the file.
    ASSERT_GT(good.size(), 4096);

    QList<std::pair<std::string, QByteArray>> damaged;
    // The cuts keep the header alone, part of the first sectors, half the file, all but the last
    // sector, and all but the last byte.
    for (qsizetype cut : {qsizetype(512), qsizetype(1500), good.size() / 2, good.size() - 512, good.size() - 1})
        damaged.append({"cut at " + std::to_string(cut), good.left(cut)});
    {
        // The directory's chain points back to its own first sector.
        QByteArray loop = good;
        const quint32 dir = Le32(loop, 0x30);
        // The table entry of the directory's first sector is made to point to that same sector.
        SetLe32(loop, FatEntryOffset(loop, dir), dir);
        damaged.append({"directory chain loops", loop});
    }
    {
        // The PDF's data (10000 bytes, in regular sectors) loops on its
        // second sector.
        QByteArray loop = good;
        // EntryOf takes the first entry with this name. The second sector's table entry is pointed
        // back at the first, giving first → second → first.
        const quint32 first = StartSectorOf(loop, QStringLiteral("__substg1.0_37010102"));
        const quint32 second = Le32(loop, FatEntryOffset(loop, first));
        SetLe32(loop, FatEntryOffset(loop, second), first);
        damaged.append({"stream chain loops", loop});
    }
    {
        // The same stream's chain leaves the file.
        QByteArray outside = good;
        const quint32 first = StartSectorOf(outside, QStringLiteral("__substg1.0_37010102"));
        // 0x00FFFFF0 is a sector number far past the end of the file but below the mark values.
        SetLe32(outside, FatEntryOffset(outside, first), 0x00FFFFF0);
        damaged.append({"stream chain leaves the file", outside});
    }
    {
        // A storage's tree of children leads back to the root.
        QByteArray cycle = good;
        const qsizetype entry = EntryOf(cycle, QStringLiteral("__recip_version1.0_#00000000"));
        // Child link 0 names the root entry, index 0, which contains this storage, so walking the
        // tree comes back around.
        SetLe32(cycle, entry + 0x4C, 0);
        damaged.append({"directory tree loops", cycle});
    }
    {
        // A stream announcing far more than its chain holds.
        QByteArray big = good;
        // Offset 0x78 holds the stream size.
        SetLe32(big, EntryOf(big, QStringLiteral("__substg1.0_37010102")) + 0x78, 0x7FFFFFF0);
        damaged.append({"stream size beyond its chain", big});
    }
    for (const auto &[name, content] : damaged) {
        SCOPED_TRACE(name);
        const QString p = FDir.filePath(QStringLiteral("damaged.msg"));
        QFile out(p);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(content);
        out.close();
        QByteArray mime;
        QString error;
        EXPECT_FALSE(LoadMsgFileAsMime(p, mime, error));
        EXPECT_TRUE(error.startsWith(QLatin1String("ouverture impossible (0x")) ||
                    error.startsWith(QLatin1String("le fichier .msg est endommag")))
            << error.toStdString();
        EXPECT_TRUE(mime.isEmpty());
    }
}

// Random damage anywhere in the file: every load ends, either with a
// message or with a reason, and a refused file yields no bytes.
TEST_F(MsgReader, RandomDamageNeverCrashesOrHangs)
{
    const QString path = Write(FullMessage(), "seed.msg");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    f.close();
    // A fixed seed, so every run damages the same bytes in the same way.
    QRandomGenerator random(8);
    const QString p = FDir.filePath(QStringLiteral("mutated.msg"));
    int refused = 0;
    for (int round = 0; round < 300; ++round) {
        QByteArray bad = good;
        const int flips = 1 + random.bounded(8);
        for (int k = 0; k < flips; ++k) {
            // Mostly the header and the tables, where damage matters most.
            const qsizetype at = random.bounded(2) ? random.bounded(qint64(512)) : random.bounded(qint64(bad.size()));
            bad[at] = char(random.bounded(256));
        }
        QFile out(p);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bad);
        out.close();
        QByteArray mime;
        QString error;
        // A load that succeeds is acceptable; only a refusal is checked for a reason and for empty
        // output.
        if (!LoadMsgFileAsMime(p, mime, error)) {
            ++refused;
            EXPECT_FALSE(error.isEmpty());
            EXPECT_TRUE(mime.isEmpty());
        }
    }
    // At least one of the 300 damaged files must be refused, so the failure path is actually
    // exercised.
    EXPECT_GT(refused, 0);
}

// Files whose directory or allocation table the reading library stumbles
// on: refused before it reads them, with the damaged-file message. A form
// some writers use for empty streams (a start sector inside the mini stream
// instead of "end of chain") still opens.
TEST_F(MsgReader, MalformedStructuresAreRefused)
{
    // Files from TOLV_MSG_DAMAGED_DIR, a path fixed at build time. Each must fail
    // CheckCompoundFile with a reason and fail to load with the open-failure text.
    const char *const fixtures[] = {
        "root-with-sibling.msg",       // the root entry has a sibling link
        "stream-with-child.msg",       // a stream entry has a child link
        "empty-stream-free-start.msg", // an empty stream starts at a free-sector mark
        "table-entry-reserved.msg",    // an unused allocation entry holds a reserved value
        "mini-table-entry-outside.msg", // an unused mini allocation entry points past its table
        "difat-outside.msg",           // the header counts table-of-table sectors outside the file
    };
    for (const char *name : fixtures) {
        SCOPED_TRACE(name);
        const QString path = QStringLiteral(TOLV_MSG_DAMAGED_DIR "/") + QString::fromLatin1(name);
        ASSERT_TRUE(QFile::exists(path));
        QString problem;
        EXPECT_FALSE(CheckCompoundFile(path, problem));
        EXPECT_FALSE(problem.isEmpty());
        QByteArray mime;
        QString error;
        EXPECT_FALSE(LoadMsgFileAsMime(path, mime, error));
        EXPECT_EQ(error, QStringLiteral("ouverture impossible (0x800300FB)"));
        EXPECT_TRUE(mime.isEmpty());
    }

    QByteArray file;
    {
        QFile f(Write(FullMessage(), "empty-start.msg"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        file = f.readAll();
    }
    // In FullMessage only attachment 0 has the content-id stream 0x3712 of type 0x001F. Setting
    // its size and start sector to 0 gives the empty-stream form that must still open.
    const qsizetype entry = EntryOf(file, QStringLiteral("__substg1.0_3712001F"));
    SetLe32(file, entry + 0x78, 0);
    SetLe32(file, entry + 0x74, 0);
    const QString path = FDir.filePath(QStringLiteral("empty-start.msg"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(file);
    }
    QString problem;
    // CheckCompoundFile must accept the file, and the loader must convert it.
    EXPECT_TRUE(CheckCompoundFile(path, problem)) << problem.toStdString();
    QByteArray mime;
    QString error;
    EXPECT_TRUE(LoadMsgFileAsMime(path, mime, error)) << error.toStdString();
}

} // namespace

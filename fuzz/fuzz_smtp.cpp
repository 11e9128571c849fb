// SMTP replies: the input's lines (LF-separated, a CR before the LF
// dropped, as the socket reads them) are read reply after reply without
// failing; a reply ends exactly at its first line of a code alone or
// followed by a blank, its code is that line's (0 to 999) and its text what
// follows; a reply past the line limit is refused; an EHLO reply's offers
// are read from its lines.

#include "FuzzCheck.h"
#include "uSmtpClient.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringList lines;
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        lines << QString::fromUtf8(line);
    }

    TSmtpReply reply;
    qsizetype inReply = 0;
    for (const QString &line : lines) {
        bool done = false;
        try {
            done = AddSmtpReplyLine(reply, line);
        } catch (const ESmtpError &e) {
            FUZZ_CHECK(inReply >= 1000 && !e.Message().isEmpty());
            reply = TSmtpReply();
            inReply = 0;
            continue;
        }
        ++inReply;
        FUZZ_CHECK(reply.Lines.size() == inReply && reply.Lines.last() == line);
        if (!done) {
            FUZZ_CHECK(reply.Code == 0);
            continue;
        }
        FUZZ_CHECK(reply.Code >= 0 && reply.Code <= 999);
        FUZZ_CHECK(line.left(3).toInt() == reply.Code);
        FUZZ_CHECK(line.size() == 3 ? reply.Text.isEmpty() : reply.Text == line.mid(4));
        const TSmtpExtensions offered = ReadEhloExtensions(reply);
        for (const QString &mechanism : offered.AuthMechanisms)
            FUZZ_CHECK(!mechanism.isEmpty() && mechanism == mechanism.toUpper() && !mechanism.contains(u' '));
        reply = TSmtpReply();
        inReply = 0;
    }
    return 0;
}

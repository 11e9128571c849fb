// The hand-over between two instances: any bytes, arriving in pieces of any
// size, are read as one frame without failing: the reading waits while the
// frame is incomplete, refuses one that announces more than a receiver
// reads, and gives the same tag and data whatever the pieces; a received
// open frame gives a "mailto:" URL or an accepted absolute file path, or
// nothing; and the frame the sender makes of any argument reads back to it.

#include "FuzzCheck.h"
#include "uOpenArgument.h"

#include <QByteArray>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    quint32 wholeTag = 0;
    QByteArray wholeData;
    const THandOverFrameState whole = ReadHandOverFrame(bytes, wholeTag, wholeData);
    if (whole == THandOverFrameState::Complete)
        FUZZ_CHECK(wholeData.size() <= qsizetype(kHandOverMaxData) && wholeData == bytes.mid(8, wholeData.size()));

    // The same bytes in pieces (sizes taken from the input itself): the
    // reading ends at the same point with the same frame.
    QByteArray buffer;
    THandOverFrameState state = THandOverFrameState::Incomplete;
    quint32 tag = 0;
    QByteArray frameData;
    qsizetype at = 0, step = 0;
    while (at < bytes.size() && state == THandOverFrameState::Incomplete) {
        const qsizetype piece = 1 + (quint8(bytes[step % bytes.size()]) % 7);
        ++step;
        buffer.append(bytes.mid(at, piece));
        at += piece;
        state = ReadHandOverFrame(buffer, tag, frameData);
    }
    FUZZ_CHECK(state == whole);
    if (state == THandOverFrameState::Complete) {
        FUZZ_CHECK(tag == wholeTag && frameData == wholeData);
        QString argument = QStringLiteral("avant");
        if (ReceiveOpenArgument(tag, frameData, argument)) {
            FUZZ_CHECK(tag == kHandOverOpenTag);
            FUZZ_CHECK(IsMailtoUrl(argument) || (QFileInfo(argument).isAbsolute() && QFileInfo::exists(argument)));
            FUZZ_CHECK(argument.size() <= kMaxMailtoLength);
        } else {
            FUZZ_CHECK(argument.isEmpty());
        }
    }

    // A "mailto:" argument made of the input goes over and back unchanged
    // (up to its first NUL, where the receiver stops).
    QString mailto = QStringLiteral("mailto:") + QString::fromUtf8(bytes).left(kMaxMailtoLength - 7);
    const qsizetype nul = mailto.indexOf(QChar(0));
    if (nul >= 0)
        mailto.truncate(nul);
    const QByteArray sent = EncodeHandOverFrame(kHandOverOpenTag, mailto);
    QString received;
    FUZZ_CHECK(ReadHandOverFrame(sent, tag, frameData) == THandOverFrameState::Complete);
    FUZZ_CHECK(ReceiveOpenArgument(tag, frameData, received));
    FUZZ_CHECK(received == mailto);
    return 0;
}

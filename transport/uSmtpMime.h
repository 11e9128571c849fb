#pragma once
// A message made fit for the SMTP transport just before it is sent: no line
// over 998 octets anywhere in a part (RFC 5322 2.1.1), and, for a server
// without 8BITMIME, nothing but 7-bit bytes. Parts that need nothing are
// kept byte for byte, so a message that already fits goes out unchanged.

#include <QByteArray>

// Some byte of AData is 8-bit.
bool MimeHasEightBit(const QByteArray &AData);

// Some line of AData, between line ends (LF, CR LF or a lone CR), is longer
// than 998 octets.
bool MimeHasLongLine(const QByteArray &AData);

// Every part with a line over 998 octets re-encoded: its content decoded and
// written as quoted-printable for text, Base64 otherwise. Without AAllow8Bit
// also every 8-bit part (attached messages keep their form and have their
// own parts re-encoded), and every header field with 8-bit text: words as
// RFC 2047 encoded words (UTF-8, Base64), addresses as they are, parameters
// of Content-* fields in the RFC 2231 form.
QByteArray FitMimeForSmtp(const QByteArray &AMime, bool AAllow8Bit);

// FitMimeForSmtp for a server without 8BITMIME: the message in 7 bits.
QByteArray SevenBitMime(const QByteArray &AMime);

// A message to attach to another as message/rfc822, in the form it travels
// in: its own bytes with CR LF line ends, parts with lines over 998 octets
// re-encoded. Empty when it cannot travel as itself (a header line too long
// to fold, NUL bytes, nothing at all): it is then attached as an .eml file.
QByteArray FitAttachedMessage(const QByteArray &AMessage);

#pragma once
// Turning bytes into text: the encoding guess for bytes of unknown charset,
// and the one charset decoder that headers, bodies and files all go through.

#include <QByteArray>
#include <QString>

// Makes sure the Windows-1252 table is ready. The table is a constant, so this
// only exists for callers that want to say so explicitly.
void EnsureCp1252Table();

// The character Windows-1252 gives for one byte. Bytes that Windows-1252
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) keep their own value.
QChar Cp1252Char(unsigned char byte);

// The whole buffer read as Windows-1252, one character per byte.
QString DecodeCp1252(const QByteArray &bytes);

// Lenient UTF-8: a byte that does not start a valid sequence is taken as its
// Windows-1252 character and counted in invalidCount; each valid multi-byte
// sequence counts in validCount; a sequence cut off by the end of the buffer
// is dropped and counted in neither.
QString Utf8DecodeCounting(const QByteArray &bytes, int &validCount, int &invalidCount);

// Bytes of unknown encoding: ASCII, UTF-8, or Windows-1252 when the bytes
// look more like Windows-1252 than UTF-8.
QString DecodeTextBytes(const QByteArray &bytes);

// Bytes in a named charset (as a MIME header, an encoded word or a file
// declares it). UTF-8, ASCII, Latin-1 and Windows-1252 are decoded here;
// every other name goes to iconv. An empty, malformed or unsupported name is
// decoded with DecodeTextBytes and *known (when given) is set to false.
// Invalid byte sequences of other charsets become U+FFFD; never fails.
QString DecodeCharsetBytes(const QByteArray &bytes, const QString &charset, bool *known = nullptr);

// Makes an HTML page scroll: the overflow style goes right after the opening
// head (or html) tag found in the first 4000 characters, else in front.
QString InjectOverflowStyle(const QString &html);

// The text without the white space and control characters (up to U+0020)
// at both ends.
QString TrimControls(QStringView text);

// One line of a header-like value from outside: every CR and LF becomes a
// blank, then TrimControls.
QString CleanOneLine(QString text);

// The value of one hexadecimal digit, or -1 when the character is none.
int HexDigitValue(char16_t c);

#pragma once
// Contact files (".vcf", ".vcard"): the reader of any number of cards and the
// writer of one card. Plain functions without state (QtCore only), callable
// from any thread.
//
// Reading takes vCard 2.1, 3.0 and 4.0 cards and keeps of each its name,
// addresses, numbers, organisation and title; it never raises: bytes that are
// not UTF-8 are read as Windows-1252, lines it cannot read are skipped, a
// card without name, address and number is dropped, and so is a card left
// open by the next BEGIN; the last card of a text cut before its END is kept
// and the cut reported.
//
// Writing gives vCard 3.0: FN, N, one EMAIL per address and one TEL per
// number, lines folded at 75 octets without cutting a UTF-8 sequence.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct TVCardContact
{
    // FN; else the name built from N; else the first address.
    QString DisplayName;
    // Every EMAIL value in file order, trimmed, none empty.
    QStringList Emails;
    // Every TEL value in file order without "tel:", trimmed, none empty.
    QStringList Phones;
    // The first component of the last ORG.
    QString Organization;
    // The last TITLE.
    QString Title;
    bool operator==(const TVCardContact &) const = default;
};

// The card of one contact as the contacts list shows it: the name ("Contact"
// when blank), and the addresses and numbers as lists separated by ";", ","
// or line breaks. Lines end with CRLF.
QString BuildVCard(const QString &AName, const QString &AEmails, const QString &APhones);
// The same as UTF-8 bytes, without byte-order mark.
QByteArray BuildVCardBytes(const QString &AName, const QString &AEmails, const QString &APhones);

// Every card of the text, in file order; true when at least one was kept.
// A text that ends inside a card (a file cut before END:VCARD) keeps what
// was read of that card and sets ANotice to kCutFileNotice; otherwise
// ANotice is empty.
bool ParseVCards(const QString &AText, QList<TVCardContact> &AContacts, QString &ANotice);
bool ParseVCards(const QString &AText, QList<TVCardContact> &AContacts);
// The file's bytes decoded (UTF-8, else Windows-1252; a UTF-8 byte-order
// mark is skipped), then ParseVCards.
bool ParseVCardBytes(const QByteArray &ABytes, QList<TVCardContact> &AContacts, QString &ANotice);
bool ParseVCardBytes(const QByteArray &ABytes, QList<TVCardContact> &AContacts);

inline const QString kCutFileNotice =
    QStringLiteral("Fichier incomplet : la dernière fiche s'arrête avant sa fin (END:VCARD).");

// ---- Helpers, exposed for their tests ----------------------------------------

// "\" -> "\\", ";" -> "\;", "," -> "\,", and each line break (CRLF, LF, CR) -> "\n".
QString EscapeVCardValue(const QString &AValue);
// Splits at ";" after turning "," and line breaks into ";"; the trimmed
// non-empty pieces in order.
QStringList SplitVCardList(const QString &AText);
// One content line as physical lines joined by CRLF + space: the first holds
// at most 75 octets of UTF-8, each following one a space and at most 74; a
// character (surrogate pairs included) is never cut.
QString FoldVCardLine(const QString &ALine);
// Empty, "UTF-8" or "UTF8" (any case, blanks around): strict UTF-8, and
// Windows-1252 when the bytes are not valid UTF-8. Any other name:
// Windows-1252.
QString DecodeVCardCharset(const QByteArray &ABytes, const QString &ACharset);
// "=" + two hexadecimal digits gives that byte; any other character gives
// the low 8 bits of its code; the bytes are then decoded in ACharset.
QString DecodeQuotedPrintable(const QString &AValue, const QString &ACharset);
// "\n" or "\N" -> CRLF; "\" + any other character -> that character; a
// final "\" stays.
QString UnescapeVCardValue(const QString &AValue);

#pragma once
// Reading FETCH answers and body structures, the preview text of a message
// body, and UID sets. Stateless helpers of the IMAP session.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// ---- One FETCH response, tokenised ----
//
// A response is its text lines and the literals between them: Segments has one
// entry more than Literals, literal k standing after segment k. A line read
// with the session's literal folding is one segment without literals.
// Quoted strings and literals are single tokens, so text inside a subject, a
// header block or a file name is never taken for an item of the response.
class TFetchResponse
{
public:
    enum class EKind { Open, Close, Str, Nil, Atom, Literal };
    struct TTok
    {
        EKind Kind;
        int Seg;          // segment of the token (the segment before it for Literal)
        qsizetype Pos;    // first character (the quote for Str)
        qsizetype End;    // one past the last character
        bool Escaped = false;  // a Str that holds backslash escapes
    };
    struct TItem
    {
        int NameTok = -1; // token of the name as sent, e.g. "UID", "BODY[HEADER.FIELDS (SUBJECT FROM TO DATE)]"
        int First = -1; // token of the value
        int Last = -1;  // last token of the value (its Close for a list)
        bool Balanced = true;  // false for a list that the response never closes
    };

    // Parses "* n FETCH (...)"; false for any other response.
    bool Parse(const QStringList &ASegments, const QList<QByteArray> &ALiterals = {});
    bool Parse(const QString &ALine);

    qint64 Seq = 0;
    QList<TItem> Items;
    QList<TTok> Tokens;

    // The first item named ANameOrPrefix (case-insensitive); with APrefix the
    // name only has to start with it. nullptr when absent.
    const TItem *Find(QLatin1String AName, bool APrefix = false) const;
    // Text of a Str (unescaped) or Atom token, '' for anything else.
    QString TokenText(int AIndex) const;
    // The characters of an Atom, or of a Str between its quotes (escapes
    // left as they are); empty for anything else.
    QStringView TokenView(int AIndex) const;
    QStringView NameOf(const TItem &AItem) const { return TokenView(AItem.NameTok); }
    // A literal's bytes (nullptr for other tokens).
    const QByteArray *LiteralOf(int AIndex) const;
    // A value as bytes: a literal's bytes, a string's text as UTF-8; empty and
    // AFound false for NIL and lists.
    QByteArray ValueBytes(const TItem &AItem, bool &AFound) const;
    // A value as text: a string, an atom, or a literal decoded as text.
    QString ValueText(const TItem &AItem) const;
    // The text of a parenthesised value from its "(" to its ")", literals
    // inside it folded in as quoted strings.
    QString ValueSource(const TItem &AItem) const;
    // The atoms and strings directly inside a parenthesised value.
    QStringList ListMembers(const TItem &AItem) const;

private:
    void Tokenize();
    const QStringList *FSegments = nullptr;
    const QList<QByteArray> *FLiterals = nullptr;
    QStringList FOwnSegments;
};

// ---- Body structures ----

enum TBsTokKind { bsOpen, bsClose, bsStr, bsNil, bsAtom };

struct TBsTok
{
    TBsTokKind Kind = bsNil;
    QString S;  // the parenthesis, the content of a string or atom, '' for NIL
};

struct TBsLeaf
{
    QString PartNumber;  // "1", "1.2", "2.1.1"
    QString MimeType;    // lower case, "text/plain"
    QString Encoding;    // lower case, '' when not given as a string
};

// The BODYSTRUCTURE list of a FETCH line, from its "(" to its ")"; '' when
// absent or unbalanced.
QString ExtractBodyStructure(const QString &ALine);
// A part with the attachment disposition, or a multipart/mixed body.
bool BodyStructureHasAttachment(const QString &ABodyStructure);
// The same for the body structure item of a tokenised response, read from
// its tokens (an absent or unbalanced structure has none).
bool BodyStructureHasAttachment(const TFetchResponse &AResponse, const TFetchResponse::TItem &AItem);

QList<TBsTok> TokenizeBodyStructure(const QString &AText);
// Reads one body at token AIndex and adds its text parts to ALeaves.
void CollectTextLeaves(const QList<TBsTok> &ATokens, qsizetype &AIndex, const QString &APrefix,
                       QList<TBsLeaf> &ALeaves, qint32 ADepth);
// The text part to preview: the first text/plain, else the first text/html.
bool PickPreviewLeaf(const QString &ABodyStructure, TBsLeaf &ALeaf);

// ---- Preview text ----

// Undoes the part's transfer encoding (base64, quoted-printable).
QByteArray DecodePreviewTransfer(const QByteArray &ABytes, const QString &AEncoding);
// At most 220 characters of plain text from a text or HTML body.
QString MakePreviewText(const QString &AText);

// ---- UID sets ----

// AUids[AStart .. AStart + ACount) as a compressed set ("3:5,9,11:12").
QString UidSetFromStrings(const QStringList &AUids, qsizetype AStart, qsizetype ACount);
// Ascending values to runs joined by ",".
QString CompressUidSet(const QList<qint64> &AValues);
// Appends every number of a set ("9:3" gives 3 to 9; a range over 100000
// numbers adds nothing). With AMaxCount >= 0, a set that names more numbers
// than that adds nothing and gives false.
bool ExpandUidSet(const QString &AText, QList<qint64> &AList, qsizetype AMaxCount = -1);

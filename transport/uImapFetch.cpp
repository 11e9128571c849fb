// Tokenised FETCH responses, body structures, preview text and UID sets.

#include "uImapFetch.h"

#include "uHtmlEntities.h"
#include "uImapClient.h"
#include "uMimeParser.h"
#include "uTextDecode.h"

#include <QRegularExpression>
#include <QVarLengthArray>

#include <algorithm>

namespace {

// Characters that end an atom: space, tab, CR, LF, the parentheses and the double quote. "[" is
// not among them, so a section stays inside its item name.
bool IsAtomEnd(QChar AChar)
{
    const char16_t c = AChar.unicode();
    return c == u' ' || c == u'(' || c == u')' || c == u'"' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Case-insensitive prefix test on the atom text read so far, so "BODY.PEEK" and "BINARY.SIZE" also
// qualify when a "[" follows.
bool IsSectionItem(QStringView AName)
{
    return AName.startsWith(u"BODY", Qt::CaseInsensitive) || AName.startsWith(u"BINARY", Qt::CaseInsensitive);
}

QString UnescapeQuoted(QStringView AContent)
{
    QString out;
    out.reserve(AContent.size());
    for (qsizetype i = 0; i < AContent.size(); ++i) {
        if (AContent.at(i) == u'\\' && i + 1 < AContent.size())
            ++i;
        out.append(AContent.at(i));
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// FETCH responses

bool TFetchResponse::Parse(const QString &ALine)
{
    // The line is stored in a member so that FSegments, which keeps only a pointer, stays valid
    // after this call returns. The static empty literal list outlives the call for the same
    // reason.
    FOwnSegments = QStringList{ALine};
    static const QList<QByteArray> none;
    return Parse(FOwnSegments, none);
}

// Only pointers to the segments and literals are kept, so both lists must outlive every later call
// that reads tokens or values. Literal k sits between segment k and segment k+1.
bool TFetchResponse::Parse(const QStringList &ASegments, const QList<QByteArray> &ALiterals)
{
    FSegments = &ASegments;
    FLiterals = &ALiterals;
    Seq = 0;
    Items.clear();
    // The tokens are built before any check, so they stay available even when the line turns out
    // not to be a FETCH response.
    Tokenize();

    const qsizetype n = Tokens.size();
    // The first four tokens must be "*", a number, FETCH and "(". Otherwise the result is false
    // with Items empty.
    if (n < 4 || Tokens[0].Kind != EKind::Atom || TokenView(0) != u"*"
        || Tokens[1].Kind != EKind::Atom || Tokens[2].Kind != EKind::Atom
        || TokenView(2).compare(u"FETCH", Qt::CaseInsensitive) != 0
        || Tokens[3].Kind != EKind::Open)
        return false;
    bool ok = false;
    const QStringView seq = TokenView(1);
    Seq = seq.toLongLong(&ok);
    // The digit test rejects a leading sign such as "+5", which toLongLong would otherwise accept.
    if (!ok || Seq < 0 || !seq.at(0).isDigit())
        return false;

    // Each atom names an item whose value starts at the next token. The loop stops at the ")" that
    // ends the list, at a name that is not an atom, or when a name is the last token.
    int i = 4;
    while (i < n && Tokens[i].Kind == EKind::Atom && i + 1 < n) {
        TItem item;
        item.NameTok = i;
        item.First = i + 1;
        int last = i + 1;
        // A list value runs to its matching ")". In "(FLAGS (\Seen) UID 7)" the FLAGS value spans
        // tokens 5 to 7. UID then takes token 9 alone, and the ")" at 10 ends the loop.
        if (Tokens[last].Kind == EKind::Open) {
            int depth = 0;
            for (; last < n; ++last) {
                if (Tokens[last].Kind == EKind::Open)
                    ++depth;
                else if (Tokens[last].Kind == EKind::Close && --depth == 0)
                    break;
            }
            if (last >= n) {
                // An unbalanced list: the rest of the response is its value.
                item.Last = int(n - 1);
                item.Balanced = false;
                Items.append(item);
                break;
            }
        } else if (Tokens[last].Kind == EKind::Close) {
            break;
        }
        // Otherwise the value is a single token: an atom, a string, NIL or a literal.
        item.Last = last;
        Items.append(item);
        i = last + 1;
    }
    return true;
}

void TFetchResponse::Tokenize()
{
    // Each token records its segment and its start and end offsets rather than a copy of its text.
    // TokenView later slices the text back out of the segment.
    Tokens.clear();  // keeps its capacity for the next response
    for (int seg = 0; seg < FSegments->size(); ++seg) {
        const QString &s = FSegments->at(seg);
        const qsizetype n = s.size();
        qsizetype i = 0;
        while (i < n) {
            const char16_t c = s.at(i).unicode();
            if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
                ++i;
            } else if (c == u'(' || c == u')') {
                Tokens.append(TTok{c == u'(' ? EKind::Open : EKind::Close, seg, i, i + 1});
                ++i;
            } else if (c == u'"') {
                // A backslash skips the character after it, so \" does not end the string. The
                // Escaped flag tells TokenText whether unescaping is needed. A string with no
                // closing quote runs to the end of its segment.
                qsizetype j = i + 1;
                bool escaped = false;
                while (j < n) {
                    const char16_t d = s.at(j).unicode();
                    if (d == u'\\') {
                        escaped = true;
                        j += 2;
                        continue;
                    }
                    if (d == u'"')
                        break;
                    ++j;
                }
                // After a backslash at the very end, j can reach n + 1, so the end is clamped to
                // the segment length.
                const qsizetype end = std::min(j + 1, n);
                Tokens.append(TTok{EKind::Str, seg, i, end, escaped});
                i = end;
            } else {
                qsizetype j = i;
                while (j < n && !IsAtomEnd(s.at(j))) {
                    if (s.at(j) == u'[' && IsSectionItem(QStringView(s).mid(i, j - i))) {
                        // A section ("BODY[HEADER.FIELDS (SUBJECT FROM)]") is
                        // part of the item name, spaces and parentheses included.
                        // Elsewhere ("[" in a keyword) it is an ordinary character.
                        const qsizetype close = s.indexOf(u']', j);
                        // With no "]" in the segment, the atom runs to the end of the segment.
                        j = close < 0 ? n : close + 1;
                        continue;
                    }
                    ++j;
                }
                // NIL is recognised only as exactly those three letters, in any case, so "NILS"
                // stays an atom.
                const bool nil = j - i == 3 && QStringView(s).mid(i, 3).compare(u"NIL", Qt::CaseInsensitive) == 0;
                Tokens.append(TTok{nil ? EKind::Nil : EKind::Atom, seg, i, j});
                i = j;
            }
        }
        // The literal that follows a segment becomes its own token. Its Pos holds the literal's
        // index, which equals the segment index.
        if (seg < FLiterals->size())
            Tokens.append(TTok{EKind::Literal, seg, seg, seg});
    }
}

// Returns the first matching item in response order. APrefix lets "BODY[" match "BODY[TEXT]<0>".
// The pointer refers into Items and becomes invalid on the next Parse.
const TFetchResponse::TItem *TFetchResponse::Find(QLatin1String AName, bool APrefix) const
{
    for (const TItem &item : Items) {
        const QStringView name = NameOf(item);
        const bool match = APrefix ? name.startsWith(AName, Qt::CaseInsensitive)
                                   : name.size() == AName.size() && name.compare(AName, Qt::CaseInsensitive) == 0;
        if (match)
            return &item;
    }
    return nullptr;
}

// Atoms come back raw. Strings come back without their quotes but still escaped. Every other kind
// gives an empty view. For the token "ab" with quotes, Pos 0 and End 4 give ab. An unterminated
// "ab keeps its last character, since no quote is trimmed.
QStringView TFetchResponse::TokenView(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Tokens.size())
        return QStringView();
    const TTok &t = Tokens[AIndex];
    const QString &s = FSegments->at(t.Seg);
    if (t.Kind == EKind::Atom)
        return QStringView(s).mid(t.Pos, t.End - t.Pos);
    if (t.Kind != EKind::Str)
        return QStringView();
    qsizetype end = t.End;
    if (end - t.Pos >= 2 && s.at(end - 1) == u'"')
        --end;
    return QStringView(s).mid(t.Pos + 1, end - t.Pos - 1);
}

// Points into the caller's literal list, which must still be alive. Any token that is not a
// literal gives null.
const QByteArray *TFetchResponse::LiteralOf(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Tokens.size() || Tokens[AIndex].Kind != EKind::Literal)
        return nullptr;
    return &FLiterals->at(Tokens[AIndex].Pos);
}

// Returns an owned copy. Only strings flagged as escaped pass through UnescapeQuoted.
QString TFetchResponse::TokenText(int AIndex) const
{
    const QStringView view = TokenView(AIndex);
    const bool escaped = AIndex >= 0 && AIndex < Tokens.size() && Tokens[AIndex].Kind == EKind::Str
                         && Tokens[AIndex].Escaped;
    return escaped ? UnescapeQuoted(view) : view.toString();
}

// AFound tells NIL, atoms and lists (false) apart from an empty string or an empty literal (true).
// Literals give their raw bytes, strings their unescaped text as UTF-8.
QByteArray TFetchResponse::ValueBytes(const TItem &AItem, bool &AFound) const
{
    AFound = false;
    if (AItem.First < 0 || AItem.First >= Tokens.size())
        return QByteArray();
    const TTok &t = Tokens[AItem.First];
    if (t.Kind == EKind::Literal) {
        AFound = true;
        return FLiterals->at(t.Pos);
    }
    if (t.Kind == EKind::Str) {
        AFound = true;
        return TokenText(AItem.First).toUtf8();
    }
    return QByteArray();
}

QString TFetchResponse::ValueText(const TItem &AItem) const
{
    if (AItem.First < 0 || AItem.First >= Tokens.size())
        return QString();
    const TTok &t = Tokens[AItem.First];
    // Literal bytes are turned into text by DecodeTextBytes. Atoms give their text, and NIL or
    // lists give an empty string.
    if (t.Kind == EKind::Literal)
        return DecodeTextBytes(FLiterals->at(t.Pos));
    return TokenText(AItem.First);
}

// Rebuilds the text of a value spanning First to Last. Each literal met along the way is spliced
// in as quoted text, so the result reads as one line. A value that is itself a literal is returned
// quoted.
QString TFetchResponse::ValueSource(const TItem &AItem) const
{
    if (AItem.First < 0 || AItem.Last < AItem.First || AItem.Last >= Tokens.size())
        return QString();
    const TTok &first = Tokens[AItem.First];
    const TTok &last = Tokens[AItem.Last];
    if (first.Kind == EKind::Literal)
        return QuoteLiteralText(DecodeTextBytes(FLiterals->at(first.Pos)));
    QString out;
    for (int seg = first.Seg; seg < FSegments->size(); ++seg) {
        const QString &s = FSegments->at(seg);
        const qsizetype from = seg == first.Seg ? first.Pos : 0;
        const bool lastSeg = seg == last.Seg;
        // In the segment of the last token, text is cut at that token's end. A last token that is
        // a literal lies after its segment, so the whole segment and then the literal are taken
        // instead.
        if (lastSeg && last.Kind != EKind::Literal) {
            out += QStringView(s).mid(from, last.End - from);
            break;
        }
        out += QStringView(s).mid(from);
        if (seg < FLiterals->size())
            out += QuoteLiteralText(DecodeTextBytes(FLiterals->at(seg)));
        if (lastSeg)
            break;
    }
    return out;
}

// Only atoms and strings directly inside the outer list are returned. Nested lists, NIL and
// literals are passed over, so "(\Seen \Flagged (x))" gives \Seen and \Flagged.
QStringList TFetchResponse::ListMembers(const TItem &AItem) const
{
    QStringList out;
    if (AItem.First < 0 || AItem.First >= Tokens.size() || Tokens[AItem.First].Kind != EKind::Open)
        return out;
    int depth = 0;
    for (int i = AItem.First; i <= AItem.Last && i < Tokens.size(); ++i) {
        const EKind kind = Tokens[i].Kind;
        if (kind == EKind::Open)
            ++depth;
        else if (kind == EKind::Close)
            --depth;
        else if (depth == 1 && (kind == EKind::Atom || kind == EKind::Str))
            out.append(TokenText(i));
    }
    return out;
}

// ---------------------------------------------------------------------------
// Body structures

QString ExtractBodyStructure(const QString &ALine)
{
    TFetchResponse response;
    const bool isFetch = response.Parse(ALine);
    const QList<TFetchResponse::TTok> &tokens = response.Tokens;
    int first = -1;
    if (isFetch) {
        const TFetchResponse::TItem *item = response.Find(QLatin1String("BODYSTRUCTURE"));
        // An unbalanced value gives an empty string rather than a truncated structure. A
        // BODYSTRUCTURE item whose value is not a list, or a missing item, leaves first at -1 and
        // so also gives empty.
        if (item && tokens[item->First].Kind == TFetchResponse::EKind::Open)
            return item->Balanced ? response.ValueSource(*item) : QString();
    } else {
        // For lines that are not a well-formed FETCH, the tokens are searched directly for
        // BODYSTRUCTURE followed by "(".
        for (int i = 0; i + 1 < tokens.size(); ++i) {
            if (tokens[i].Kind == TFetchResponse::EKind::Atom
                && tokens[i + 1].Kind == TFetchResponse::EKind::Open
                && response.TokenText(i).compare(QLatin1String("BODYSTRUCTURE"), Qt::CaseInsensitive) == 0) {
                first = i + 1;
                break;
            }
        }
    }
    if (first < 0)
        return QString();
    // Walks to the matching ")". Without one, the result is empty.
    int depth = 0;
    for (int i = first; i < tokens.size(); ++i) {
        if (tokens[i].Kind == TFetchResponse::EKind::Open) {
            ++depth;
        } else if (tokens[i].Kind == TFetchResponse::EKind::Close && --depth == 0) {
            TFetchResponse::TItem item;
            item.First = first;
            item.Last = i;
            return response.ValueSource(item);
        }
    }
    return QString();
}

// A tokenizer for one plain text. Strings are unescaped as they are read, NIL becomes bsNil with
// empty text, and atoms end only at whitespace and parentheses, so a quote inside an atom stays
// part of it.
QList<TBsTok> TokenizeBodyStructure(const QString &AText)
{
    static const QString open = QStringLiteral("("), close = QStringLiteral(")");
    QList<TBsTok> tokens;
    const qsizetype n = AText.size();
    tokens.reserve(n / 6);
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = AText.at(i).unicode();
        if (c == u'\t' || c == u'\n' || c == u'\r' || c == u' ') {
            ++i;
        } else if (c == u'(' || c == u')') {
            tokens.append(c == u'(' ? TBsTok{bsOpen, open} : TBsTok{bsClose, close});
            ++i;
        } else if (c == u'"') {
            QString s;
            ++i;
            while (i < n && AText.at(i) != u'"') {
                if (AText.at(i) == u'\\' && i + 1 < n)
                    ++i;
                s.append(AText.at(i));
                ++i;
            }
            if (i < n)
                ++i;  // the closing quote
            tokens.append(TBsTok{bsStr, s});
        } else {
            const qsizetype start = i;
            while (i < n) {
                const char16_t d = AText.at(i).unicode();
                if (d == u'\t' || d == u'\n' || d == u'\r' || d == u' ' || d == u'(' || d == u')')
                    break;
                ++i;
            }
            const QString atom = AText.mid(start, i - start);
            if (atom.compare(QLatin1String("NIL"), Qt::CaseInsensitive) == 0)
                tokens.append(TBsTok{bsNil, QString()});
            else
                tokens.append(TBsTok{bsAtom, atom});
        }
    }
    return tokens;
}

namespace {

// One token forward, never past the ")" that ends the current body.
void SkipOne(const QList<TBsTok> &ATokens, qsizetype &AIndex)
{
    // At a ")" the index stays put, so skipping an absent trailing field cannot consume the
    // parent's close.
    if (AIndex < ATokens.size() && ATokens[AIndex].Kind != bsClose)
        ++AIndex;
}

// A value: a whole parenthesised group, or one token.
void SkipValue(const QList<TBsTok> &ATokens, qsizetype &AIndex)
{
    // A non-list value is one token. A list is consumed through its matching ")".
    if (AIndex >= ATokens.size() || ATokens[AIndex].Kind != bsOpen) {
        SkipOne(ATokens, AIndex);
        return;
    }
    int depth = 0;
    while (AIndex < ATokens.size()) {
        const TBsTokKind kind = ATokens[AIndex].Kind;
        ++AIndex;
        if (kind == bsOpen)
            ++depth;
        else if (kind == bsClose && --depth == 0)
            return;
    }
}

// Past the ")" that closes the body whose "(" was already passed.
void SkipToEnd(const QList<TBsTok> &ATokens, qsizetype &AIndex)
{
    // The counter starts at 1 because the opening "(" was already consumed. The index ends just
    // past the matching ")", or at the end of the tokens.
    int counter = 1;
    while (AIndex < ATokens.size() && counter > 0) {
        if (ATokens[AIndex].Kind == bsOpen)
            ++counter;
        else if (ATokens[AIndex].Kind == bsClose)
            --counter;
        ++AIndex;
    }
}

QString LowerStr(const QList<TBsTok> &ATokens, qsizetype &AIndex)
{
    // Only a string is consumed. NIL or an atom is left in place and yields an empty string.
    if (AIndex < ATokens.size() && ATokens[AIndex].Kind == bsStr)
        return ATokens[AIndex++].S.toLower();
    return QString();
}

// True when the body at AIndex is, or holds, a multipart/mixed body.
bool HasMixedBody(const QList<TBsTok> &ATokens, qsizetype &AIndex, qint32 ADepth)
{
    if (AIndex >= ATokens.size() || ATokens[AIndex].Kind != bsOpen)
        return false;
    ++AIndex;
    // Bodies nested more than 30 deep are skipped and count as not mixed, which bounds the
    // recursion.
    if (ADepth > 30) {
        SkipToEnd(ATokens, AIndex);
        return false;
    }
    bool found = false;
    // A body that starts with "(" is multipart. The recursive call comes first in the or, so every
    // child is consumed even after a match.
    if (AIndex < ATokens.size() && ATokens[AIndex].Kind == bsOpen) {
        while (AIndex < ATokens.size() && ATokens[AIndex].Kind == bsOpen)
            found = HasMixedBody(ATokens, AIndex, ADepth + 1) || found;
        // A multipart body names only its subtype, after its parts.
        if (AIndex < ATokens.size() && ATokens[AIndex].Kind == bsStr
            && ATokens[AIndex].S.compare(QLatin1String("mixed"), Qt::CaseInsensitive) == 0)
            found = true;
    }
    // For a single part, or after a multipart's subtype, the rest of the body is skipped up to its
    // ")".
    SkipToEnd(ATokens, AIndex);
    return found;
}

} // namespace

// Any string equal to "attachment", in any position, counts as an attachment. Failing that, a
// multipart/mixed body at any depth counts. Empty input gives false.
bool BodyStructureHasAttachment(const QString &ABodyStructure)
{
    if (ABodyStructure.isEmpty())
        return false;
    const QList<TBsTok> tokens = TokenizeBodyStructure(ABodyStructure);
    for (const TBsTok &t : tokens) {
        if (t.Kind == bsStr && t.S.compare(QLatin1String("attachment"), Qt::CaseInsensitive) == 0)
            return true;
    }
    qsizetype i = 0;
    return HasMixedBody(tokens, i, 0);
}

namespace {

// HasMixedBody over a structure reduced to its shape: '(' and ')', 'm' for
// the string "mixed", '.' for any other value.
bool HasMixedShape(const QVarLengthArray<char, 256> &AShape, qsizetype &AIndex, qint32 ADepth)
{
    // The same skip as SkipToEnd, over shape characters instead of tokens.
    auto skipToEnd = [&] {
        int counter = 1;
        while (AIndex < AShape.size() && counter > 0) {
            if (AShape[AIndex] == '(')
                ++counter;
            else if (AShape[AIndex] == ')')
                --counter;
            ++AIndex;
        }
    };
    if (AIndex >= AShape.size() || AShape[AIndex] != '(')
        return false;
    ++AIndex;
    if (ADepth > 30) {
        skipToEnd();
        return false;
    }
    bool found = false;
    if (AIndex < AShape.size() && AShape[AIndex] == '(') {
        while (AIndex < AShape.size() && AShape[AIndex] == '(')
            found = HasMixedShape(AShape, AIndex, ADepth + 1) || found;
        if (AIndex < AShape.size() && AShape[AIndex] == 'm')
            found = true;
    }
    skipToEnd();
    return found;
}

} // namespace

// Works on an already parsed response, so the body structure needs no second pass of the
// tokenizer. The item must be balanced and its value a list. Otherwise the result is false.
bool BodyStructureHasAttachment(const TFetchResponse &AResponse, const TFetchResponse::TItem &AItem)
{
    using EKind = TFetchResponse::EKind;
    const QList<TFetchResponse::TTok> &tokens = AResponse.Tokens;
    if (!AItem.Balanced || AItem.First < 0 || AItem.Last >= tokens.size() || tokens[AItem.First].Kind != EKind::Open)
        return false;
    QVarLengthArray<char, 256> shape;
    // Builds the shape, for example "((..........)(..........)m)" for two parts inside a mixed
    // body. Atoms and NIL become '.'.
    for (int i = AItem.First; i <= AItem.Last; ++i) {
        const TFetchResponse::TTok &t = tokens[i];
        if (t.Kind == EKind::Open || t.Kind == EKind::Close) {
            shape.append(t.Kind == EKind::Open ? '(' : ')');
            continue;
        }
        char mark = '.';
        if (t.Kind == EKind::Str || t.Kind == EKind::Literal) {
            QString unescaped;
            QStringView text;
            if (t.Kind == EKind::Literal) {
                // The token kind is Literal here, so LiteralOf does not return null.
                unescaped = DecodeTextBytes(*AResponse.LiteralOf(i));
                text = unescaped;
            } else if (t.Escaped) {
                unescaped = AResponse.TokenText(i);
                text = unescaped;
            } else {
                text = AResponse.TokenView(i);
            }
            if (text.compare(u"attachment", Qt::CaseInsensitive) == 0)
                return true;
            if (text.compare(u"mixed", Qt::CaseInsensitive) == 0)
                mark = 'm';
        }
        shape.append(mark);
    }
    qsizetype i = 0;
    return HasMixedShape(shape, i, 0);
}

// Gives each part its section number: children of a multipart are numbered 1, 2, … after the
// parent's prefix. In ((text plain)(multipart (text plain)(text html) alternative) mixed) the text
// parts get 1, 2.1 and 2.2. A single-part message gets 1.
void CollectTextLeaves(const QList<TBsTok> &ATokens, qsizetype &AIndex, const QString &APrefix,
                       QList<TBsLeaf> &ALeaves, qint32 ADepth)
{
    if (AIndex >= ATokens.size() || ATokens[AIndex].Kind != bsOpen)
        return;
    ++AIndex;
    if (ADepth > 30) {
        SkipToEnd(ATokens, AIndex);
        return;
    }
    if (AIndex < ATokens.size() && ATokens[AIndex].Kind == bsOpen) {
        for (int k = 1; AIndex < ATokens.size() && ATokens[AIndex].Kind == bsOpen; ++k) {
            const QString child = APrefix.isEmpty() ? QString::number(k) : APrefix + QLatin1Char('.') + QString::number(k);
            CollectTextLeaves(ATokens, AIndex, child, ALeaves, ADepth + 1);
        }
        // After the children, the subtype and extension data are skipped up to the multipart's
        // ")".
        SkipToEnd(ATokens, AIndex);
        return;
    }
    // A non-string subtype leaves the type bare, for example "text". That does not start with
    // "text/", so the part is not collected.
    QString type = LowerStr(ATokens, AIndex);
    if (AIndex < ATokens.size() && ATokens[AIndex].Kind == bsStr)
        type += QLatin1Char('/') + LowerStr(ATokens, AIndex);
    // The fields of a single part come in this fixed order: type, subtype, parameters, id,
    // description, encoding, size. The skips must follow it exactly.
    SkipValue(ATokens, AIndex);  // parameters
    SkipOne(ATokens, AIndex);    // body id
    SkipOne(ATokens, AIndex);    // description
    QString encoding;
    // A NIL or atom encoding leaves the encoding empty and is stepped over.
    if (AIndex < ATokens.size() && ATokens[AIndex].Kind == bsStr)
        encoding = LowerStr(ATokens, AIndex);
    else
        SkipOne(ATokens, AIndex);
    SkipOne(ATokens, AIndex);    // size
    // Lines, extension data, and the inside of an attached message.
    SkipToEnd(ATokens, AIndex);
    // Only text parts are kept, in document order.
    if (type.startsWith(QLatin1String("text/")))
        ALeaves.append(TBsLeaf{APrefix.isEmpty() ? QStringLiteral("1") : APrefix, type, encoding});
}

// The first text/plain leaf wins. Failing that, the first text/html leaf wins. On false, ALeaf is
// left untouched.
bool PickPreviewLeaf(const QString &ABodyStructure, TBsLeaf &ALeaf)
{
    if (ABodyStructure.isEmpty())
        return false;
    const QList<TBsTok> tokens = TokenizeBodyStructure(ABodyStructure);
    if (tokens.isEmpty())
        return false;
    QList<TBsLeaf> leaves;
    qsizetype i = 0;
    CollectTextLeaves(tokens, i, QString(), leaves, 0);
    for (const char *wanted : {"text/plain", "text/html"}) {
        for (const TBsLeaf &leaf : leaves) {
            if (leaf.MimeType == QLatin1String(wanted)) {
                ALeaf = leaf;
                return true;
            }
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Preview text

QByteArray DecodePreviewTransfer(const QByteArray &ABytes, const QString &AEncoding)
{
    if (AEncoding.compare(QLatin1String("base64"), Qt::CaseInsensitive) == 0) {
        // CR, LF and spaces are removed before decoding. Tabs are kept.
        QByteArray text = QString::fromUtf8(ABytes).toLatin1();
        text.removeIf([](char c) { return c == '\r' || c == '\n' || c == ' '; });
        // Only the head of a large part was fetched: the last, incomplete
        // group of four characters is cut off instead of failing the whole.
        text.truncate(text.size() - text.size() % 4);
        // Any decoding error returns the input bytes unchanged. For example, 10 base64 characters
        // are cut to 8, which decode to 6 bytes.
        const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return ABytes;
        return *decoded;
    }
    // Encodings other than base64 and quoted-printable, such as 7bit or 8bit, return the bytes
    // unchanged.
    if (AEncoding.compare(QLatin1String("quoted-printable"), Qt::CaseInsensitive) != 0)
        return ABytes;
    return DecodeTransferEncoding(ABytes, QByteArrayLiteral("quoted-printable"));
}

QString MakePreviewText(const QString &AText)
{
    // An unclosed style or script block runs to the end of the text, because "$" matches the end
    // of the string.
    static const QRegularExpression style(
        QStringLiteral("<style[^>]*>.*?(?:</style>|$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression script(
        QStringLiteral("<script[^>]*>.*?(?:</script>|$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    static const QRegularExpression spaces(QStringLiteral("\\s+"));

    // Only the first 40000 characters are scanned.
    QString text = AText.left(40000);
    // Style and script blocks go before the tag pass. Removing only their tags would leave CSS and
    // script text in the preview.
    text.replace(style, QStringLiteral(" "));
    text.replace(script, QStringLiteral(" "));
    text.replace(tag, QStringLiteral(" "));
    // Decoding twice also resolves double-escaped text, so "&amp;lt;" becomes "<".
    text = DecodeHtmlEntities(DecodeHtmlEntities(text));
    text = text.trimmed();
    text.replace(spaces, QStringLiteral(" "));
    // Cut at 220 UTF-16 units. A surrogate pair at positions 219 and 220 would be split, so keep
    // drops to 219.
    qsizetype keep = std::min<qsizetype>(text.size(), 220);
    if (keep == 220 && text.at(keep - 1).isHighSurrogate())
        --keep;  // never half a character
    return text.left(keep);
}

// ---------------------------------------------------------------------------
// UID sets

QString UidSetFromStrings(const QStringList &AUids, qsizetype AStart, qsizetype ACount)
{
    QList<qint64> values;
    values.reserve(ACount);
    for (qsizetype i = AStart; i < AStart + ACount && i < AUids.size(); ++i) {
        bool ok = false;
        const qint64 v = AUids.at(i).trimmed().toLongLong(&ok);
        values.append(ok ? v : 0);
    }
    std::sort(values.begin(), values.end());
    return CompressUidSet(values);
}

// Expects ascending values. Runs of consecutive or repeated values become "first:last", and any
// drop starts a new piece. [3,4,4,5,9] gives "3:5,9", and [5,3] gives "5,3". An empty list gives
// an empty string.
QString CompressUidSet(const QList<qint64> &AValues)
{
    QString out;
    qsizetype i = 0;
    while (i < AValues.size()) {
        const qint64 first = AValues[i];
        qint64 last = first;
        qsizetype j = i + 1;
        while (j < AValues.size() && AValues[j] <= last + 1 && AValues[j] >= last) {
            last = AValues[j];
            ++j;
        }
        if (!out.isEmpty())
            out += QLatin1Char(',');
        out += QString::number(first);
        if (last != first)
            out += QLatin1Char(':') + QString::number(last);
        i = j;
    }
    return out;
}

namespace {

// The numbers of one piece of a set ("7", "3:9", "9:3"); false for a range
// over 100000 numbers, which names nothing.
bool UidRange(const QString &APiece, qint64 &AFirst, qint64 &ALast)
{
    const qsizetype colon = APiece.indexOf(QLatin1Char(':'));
    // A single number, or text that is not a number (read as 0), always succeeds.
    if (colon < 0) {
        bool ok = false;
        const qint64 v = APiece.toLongLong(&ok);
        AFirst = ALast = ok ? v : 0;
        return true;
    }
    bool okA = false, okB = false;
    qint64 a = APiece.left(colon).toLongLong(&okA);
    qint64 b = APiece.mid(colon + 1).toLongLong(&okB);
    if (!okA)
        a = 0;
    if (!okB)
        b = 0;
    // Reversed ranges are swapped, so "9:3" gives 3 to 9. Unparseable ends read as 0.
    if (b < a)
        std::swap(a, b);
    AFirst = a;
    ALast = b;
    return b - a <= 100000;
}

} // namespace

// Appends to AList without clearing it, and keeps duplicates, so "1:3,2" adds 1, 2, 3, 2. Ranges
// over 100000 numbers are skipped in both passes. A negative AMaxCount turns off the limit.
bool ExpandUidSet(const QString &AText, QList<qint64> &AList, qsizetype AMaxCount)
{
    const QStringList pieces = AText.split(QLatin1Char(','));
    qint64 first = 0, last = 0;
    if (AMaxCount >= 0) {
        // Counted first: a server's answer can name far more numbers than
        // memory holds.
        qint64 total = 0;
        for (const QString &piece : pieces) {
            if (UidRange(piece, first, last))
                total += last - first + 1;
            // Checked after each piece, so counting stops early. For "1:3,7" with a limit of 3,
            // the total reaches 4 and AList is left untouched.
            if (total > AMaxCount)
                return false;
        }
    }
    for (const QString &piece : pieces) {
        if (!UidRange(piece, first, last))
            continue;
        for (qint64 v = first; v <= last; ++v)
            AList.append(v);
    }
    return true;
}

/*
 * Turns a message body into the page the view shows. ReplaceInlineImages writes each referenced
 * inline part to the view's folder and points its cid: references at the written file.
 * PrepareHtmlBody or TextBodyPage builds the body page, and FinishPreviewPage applies the last
 * steps. FindCidReferences locates only whole references, so a shorter content id never matches
 * the start of a longer one.
 */
#include "uPreviewHtml.h"

#include "uJsonUtils.h"
#include "uLinkify.h"
#include "uTextDecode.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QUrl>

const QString kPreviewBlankPage = QStringLiteral("<html><body></body></html>");
const QString kPreviewLoadingPage = QStringLiteral(
    "<html><body style=\"font-family:Segoe UI,sans-serif;color:#777\">Chargement du message...</body></html>");
const QString kPreviewErrorPage =
    QStringLiteral("<html><body style=\"font-family:Segoe UI,sans-serif;color:#777\">Impossible d'afficher ce "
                   "message (voir le journal).</body></html>");

namespace {

// A character after which a content id goes on (so the reference found so
// far is only the beginning of a longer one).
bool ContinuesId(QChar AChar)
{
    if (AChar.isSpace())
        return false;
    // Quotes, parentheses, angle and square brackets, comma, semicolon and backslash end an id;
    // any other character continues it, e.g. '0' after "cid:part1" when looking for "part1".
    switch (AChar.unicode()) {
    case u'"': case u'\'': case u'(': case u')': case u'<': case u'>': case u',': case u';':
    case u'\\': case u'[': case u']':
        return false;
    default:
        return true;
    }
}

} // namespace

QList<QPair<qsizetype, qsizetype>> FindCidReferences(const QString &AHtml, const QString &AId)
{
    QList<QPair<qsizetype, qsizetype>> found;
    const QString bare = QStringLiteral("cid:") + AId;
    const QString bracketed = QStringLiteral("cid:<") + AId + QLatin1Char('>');
    qsizetype at = 0;
    // Each "cid:", whatever its case, is tried first in bracketed form, then bare; a miss steps
    // past the four letters only, so the text right after them is still searched.
    while ((at = AHtml.indexOf(QLatin1String("cid:"), at, Qt::CaseInsensitive)) >= 0) {
        if (AHtml.mid(at, bracketed.size()).compare(bracketed, Qt::CaseInsensitive) == 0) {
            found.append({at, bracketed.size()});
            at += bracketed.size();
            continue;
        }
        if (AHtml.mid(at, bare.size()).compare(bare, Qt::CaseInsensitive) == 0) {
            const qsizetype end = at + bare.size();
            // The bare form counts only at the end of the text or before a delimiter: looking for
            // "part1" finds nothing in "cid:part10" and one reference in "cid:part1"".
            if (end >= AHtml.size() || !ContinuesId(AHtml.at(end))) {
                found.append({at, bare.size()});
                at = end;
                continue;
            }
        }
        at += 4;
    }
    return found;
}

namespace {

// ATaken holds lower-cased names, so names differing only in case collide: with "img.png" taken,
// an id giving "IMG.png" gets "IMG-2.png", then "IMG-3.png". The chosen name is added to ATaken.
QString UniqueFileName(const QString &AId, const QString &AContentType, QSet<QString> &ATaken)
{
    const QString stem = SafeFileName(AId);
    const QString ext = ImageExtensionForMime(AContentType);
    QString name = stem + ext;
    for (int n = 2; ATaken.contains(name.toLower()); ++n)
        name = stem + QStringLiteral("-%1").arg(n) + ext;
    ATaken.insert(name.toLower());
    return name;
}

} // namespace

QString ReplaceInlineImages(const QString &AHtml, const QList<TInlineImageCandidate> &ACandidates,
                            const QString &AFolder, const QString &AFilePrefix, QHash<QString, QString> *AWritten)
{
    QString html = AHtml;
    QSet<QString> usedIds;
    QSet<QString> takenNames;
    for (const TInlineImageCandidate &c : ACandidates) {
        const QString id = c.ContentId.trimmed();
        // Ids are compared without case: a candidate "Logo" after "logo" was written is skipped.
        if (id.isEmpty() || usedIds.contains(id.toLower()))
            continue;
        const auto refs = FindCidReferences(html, id);
        if (refs.isEmpty())
            continue;
        QByteArray bytes;
        try {
            // Bytes is called only for ids the page refers to; a missing or throwing source skips
            // the candidate and leaves its references untouched.
            bytes = c.Bytes ? c.Bytes() : QByteArray();
        } catch (...) {
            continue;
        }
        if (bytes.isEmpty() || AFolder.isEmpty())
            continue;
        // The name is reserved on a copy and kept only once the file is written, so a failed write
        // uses up no name for later candidates.
        QSet<QString> names = takenNames;
        const QString name = UniqueFileName(id, c.ContentType, names);
        QFile file(QDir(AFolder).filePath(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            continue;
        file.close();
        takenNames = names;
        // The id counts as used only after a successful write, so a later candidate with the same
        // id can still supply the image.
        usedIds.insert(id.toLower());
        if (AWritten)
            AWritten->insert(name, id);
        // The file name is percent-encoded so that spaces or '#' in it stay part of the address;
        // the prefix is used as given.
        const QString address = AFilePrefix + QString::fromLatin1(QUrl::toPercentEncoding(name));
        // Back to front, so earlier positions stay valid.
        for (qsizetype i = refs.size() - 1; i >= 0; --i)
            html.replace(refs[i].first, refs[i].second, address);
    }
    return html;
}

QString PrepareHtmlBody(const QString &AHtml, bool AAllowExternal)
{
    QString html = SanitizeHtml(AddDefaultFontStyle(AHtml));
    return AAllowExternal ? html : BlockRemoteImages(html);
}

QString TextBodyPage(const QString &AText)
{
    return QStringLiteral("<html><body><pre style=\"font-family:Consolas,monospace;white-space:pre-wrap;\">")
           + HtmlEscape(AText) + QStringLiteral("</pre></body></html>");
}

QString FinishPreviewPage(const QString &AHtml, bool ALinkify)
{
    // Linkifying runs first, so the anchors it makes also go through the meta removal and the
    // overflow style.
    return InjectOverflowStyle(StripMetaHttpEquiv(ALinkify ? LinkifyHtml(AHtml) : AHtml));
}

#pragma once
// The HTML pipeline of the reading views, without widgets: a message body
// becomes the page the message view shows. Pure text in, text out (the
// inline-image step writes the images to the view's folder).

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>

// The fixed pages of the reading pane.
extern const QString kPreviewBlankPage;   // "<html><body></body></html>"
extern const QString kPreviewLoadingPage; // "Chargement du message..."
extern const QString kPreviewErrorPage;   // "Impossible d'afficher ce message (voir le journal)."

// One part that may stand for a "cid:" reference of the body. Bytes is asked
// only when the body refers to the part; it may raise or give nothing, and
// the part is then skipped (its references stay).
struct TInlineImageCandidate
{
    QString ContentId;   // without angle brackets
    QString ContentType; // for the file's extension
    std::function<QByteArray()> Bytes;
};

// The whole references to a content id in AHtml, in text order, each as
// (start, length): "cid:<ID>", and "cid:ID" not followed by more of an id
// ("cid:part1" is not a reference to "cid:part10"); ID compared without
// regard to case.
QList<QPair<qsizetype, qsizetype>> FindCidReferences(const QString &AHtml, const QString &AId);

// Every whole reference "cid:ID" and "cid:<ID>" of a candidate (ID compared
// without regard to case; "cid:part1" is not a reference to "cid:part10")
// becomes AFilePrefix + the image's file name, once the candidate's bytes are
// written to AFolder. The file name is SafeFileName(ID) + the type's
// extension; two content ids that would share a name get different ones.
// Candidates are taken in list order; a content id already used is skipped.
// AWritten, when given, gets each file written: its name -> the content id.
QString ReplaceInlineImages(const QString &AHtml, const QList<TInlineImageCandidate> &ACandidates,
                            const QString &AFolder, const QString &AFilePrefix,
                            QHash<QString, QString> *AWritten = nullptr);

// An HTML body made safe to show: default font, sanitised, remote images
// blocked unless AAllowExternal.
QString PrepareHtmlBody(const QString &AHtml, bool AAllowExternal);
// A text body shown as it is, escaped in a pre block.
QString TextBodyPage(const QString &AText);
// The last steps of every page before the view: plain links made anchors
// when ALinkify, http-equiv metas removed, the overflow style.
QString FinishPreviewPage(const QString &AHtml, bool ALinkify);

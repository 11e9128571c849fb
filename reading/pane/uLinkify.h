#pragma once
// Bare web addresses in the text of an HTML message become anchors: those
// beginning with "https://", "http://" or "www." ("www." links get an
// "https://" href). Tags, comments, quoted attribute values, the insides of
// existing anchors and of style, script, title and textarea elements are
// copied unchanged. Never fails: an unclosed tag or comment runs to the end
// of the text and is copied as it is. Pure text in, text out; any thread.

#include <QString>

class QRegularExpressionMatch;

QString LinkifyHtml(const QString &AHtml);

// The anchor for one found address (the match of the address expression):
// the address cut by TrimUrlTail, with the cut-off tail after the anchor; the
// found text unchanged when it is too short to be a link.
struct TUrlEvaluator
{
    static QString Evaluate(const QRegularExpressionMatch &AMatch);
};

// Cuts what does not belong to a found address: from the first of the
// entities "&nbsp;", "&lt;", "&gt;", "&quot;", "&#39;", "&#160;" on, then
// trailing punctuation and closing brackets without an opening one.
QString TrimUrlTail(const QString &AUrl);

// Occurrences of AChar in AText.
int CountChar(const QString &AText, QChar AChar);

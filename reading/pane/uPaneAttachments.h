#pragma once
// Rules of the reading pane's attachments, category chips and meeting
// answers, stated as data in, data out (no widgets). The commands
// themselves are TReadingPane methods (uPaneAttachments.cpp,
// uReadingPaneCategories.cpp).

#include "uAttachmentInfo.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The caption of the attachment button: "1 pièce\njointe", "N pièces\njointes".
QString AttachButtonCaption(qsizetype ACount);
// A line of the attachment menu: "name (N Ko)", the size rounded up to whole Ko.
QString AttachmentMenuCaption(const QString &AName, qint64 ASize);

// The name under which an attachment is written into the profile's Temp
// folder to be opened: SafeFileName of its name, with "_" in front of a
// hidden name and of the names of the folder's own files (the clean-up
// manifest, restart and update scripts, the views' image folders, transfers).
QString OpenTempFileName(const QString &AName);
// Writes a new file readable by its owner only (an older one of that name is
// replaced); raises Exception on failure.
void WritePrivateFile(const QString &APath, const QByteArray &ABytes);

// A name for AName in AFolder that no file there already has (letter case
// ignored): AName itself, else "stem (2).ext", "stem (3).ext"...
QString UniqueFileNameInFolder(const QString &AFolder, const QString &AName);

// Whether the message views show a picture of this type inside a page: the
// types whose files they serve as pictures. Never SVG, which can carry
// script: such a picture is an attachment to save.
bool InlinePictureShownLive(const QString &AContentType);
// An inline part stays an inline picture only when the page shows it: a file
// was written for the page under its content id (AWritten: file name ->
// content id, as ReplaceInlineImages gives it; one part per content id, the
// first) and its type is one the views show. Every other inline part (named
// by no reference of the page, a text body, a type never shown, an inline
// document) loses IsInline: listed with the attachments, it can be saved.
void ListPartsNotShown(QList<TAttachmentInfo> &AParts, const QHash<QString, QString> &AWritten);

// The closing line of "save all".
QString SaveAllSummary(int ASaved, const QString &AFolder, int ASkipped);

// The inline attachment (its content id) served at AUrl by a view whose own
// files are under APrefix ("tolv-mail://HOST/"); '' when none.
QString InlineImageContentIdForUrl(const QString &APrefix, const QString &AUrl,
                                   const QList<TAttachmentInfo> &AInline);
// The file name under which an inline image is served.
QString ServedInlineImageName(const TAttachmentInfo &AInfo);

// Category chips: where each chip goes in the categories panel, given the
// text widths of the names and the panel's width; the panel's height.
struct TChipPlace
{
    int X = 0, Y = 0, Width = 0;
};
constexpr int kChipsStartX = 158; // right of the add box
constexpr int kChipHeight = 22;
QList<TChipPlace> LayoutCategoryChips(const QList<int> &ATextWidths, int AAvailableWidth, int &APanelHeight);
// The names the add box offers: every known category not on the message,
// sorted by the user's locale.
QStringList AddableCategories(const QStringList &AKnown, const QStringList &AOnMessage);
// The message's categories after adding AName (false: it is there already,
// letter case ignored) or removing every entry equal to it.
bool CategoriesWithAdded(const QStringList &ACurrent, const QString &AName, QStringList &AResult);
QStringList CategoriesWithout(const QStringList &ACurrent, const QString &AName);

// Why a meeting answer may not be sent from the mailbox ('' when it may).
QString MeetingAnswerRefusal(bool ACalendarWritable, bool ACanSend);

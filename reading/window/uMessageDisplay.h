#pragma once
// What a message window shows of one raw message, worked out in one go and
// without widgets, so that it can run away from the interface thread: the
// parsed body as a finished page (its inline images written to the window's
// folder), the body as text, the header block, the attachments, the To and
// Cc rows of the contacts. The interface thread then only fills the window.

#include "uAttachmentInfo.h"
#include "uReadingWindowLogic.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

// The view a message is prepared for.
struct TMessagePageTarget
{
    QString ImageFolder; // where its inline images are written
    QString FilePrefix;  // the address prefix the page reaches them by
    QString Host;        // the view's host name
    bool AllowExternal = false; // remote images kept
    bool Linkify = false;       // plain addresses made links
    bool PlainText = true;      // the body as plain text too (the message window's text view)
};

struct TMimeDisplay
{
    QByteArray Mime;          // the message as received (size, source section, saving)
    QString Document;         // the page as the view serves it, and in UTF-8
    QByteArray DocumentUtf8;
    bool AllowExternal = false; // the page was made to load remote images
    QHash<QString, QString> InlineFiles; // image files written: name -> content id
    QString Text;             // the body as plain text (when the target asks for it)
    QString Headers;          // the header block, or "(en-tetes indisponibles)"
    QList<TAttachmentInfo> Parts; // every part besides the body, in message order; inline
                                  // only when the page shows it
    QList<TMessageContactRow> Recipients; // To ("Destinataire") then Cc ("CC")
    QString ToText, CcText;   // the To and Cc values with encoded words decoded
    QString DeliveredTo;      // the "Delivered-To" value, trimmed
};

struct TMimePartInfo;

// A part of a parsed message as an attachment of the window or the pane.
TAttachmentInfo AttachmentInfoOfPart(const TMimePartInfo &APart);

// Parses AMime for the view ATarget. Touches no widget; safe on any thread.
TMimeDisplay PrepareMimeDisplay(const QByteArray &AMime, const TMessagePageTarget &ATarget);

#pragma once
// One attachment of a message on show (reading pane, message window): a
// plain record; the views keep two lists of them, the ordinary attachments
// and the inline images.

#include <QString>
#include <QtGlobal>

struct TAttachmentInfo
{
    QString Name;
    QString ContentType;
    QString Base64;            // the content when the source gave it with the message; empty otherwise
    bool IsInline = false;
    qint64 Size = 0;           // bytes
    QString ContentId;         // without angle brackets
    QString GraphAttachmentId; // Graph: to fetch the content later
    QString EwsAttachmentId;   // EWS: to fetch the content later
};

#pragma once
// Send-to requests: another program's "send by mail" command leaves one JSON
// file per message in the send-to folder and starts us with its path. The
// reader takes the subject, the body, the recipients and the files to attach,
// and deletes the request so that it is never read twice.

#include "uOpenArgument.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct TMapiAttachment
{
    QString Path;
    QString Name;
};

struct TMapiRequest
{
    QString Subject;
    QString Body;
    QString ToText;  // addresses joined by "; " in the order of the file
    QString CcText;
    QString BccText;
    QList<TMapiAttachment> Files;
};

// MapiRequestDir() and IsMapiRequestFile() are shared with the start-up's
// argument check (uOpenArgument.h).

// Reads a request file and deletes it. True when it was a request file
// holding a JSON object; the request is always reset first. Never raises.
bool ReadMapiRequestFile(const QString &path, TMapiRequest &request);
// The reading of a request file's bytes: true when they hold a JSON object
// (of at most 1 MiB); the request is always reset first. Never raises.
bool ReadMapiRequestBytes(const QByteArray &bytes, TMapiRequest &request);

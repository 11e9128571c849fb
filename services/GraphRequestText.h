#pragma once
// Request-text pieces shared by the Graph operation units.

#include "GraphClient.h"

namespace GraphText {

// One path segment (address or id), percent-encoded.
inline QString Seg(const QString &value)
{
    return TGraphClient::EncodePathSegment(value);
}

// One query value, form-encoded.
inline QString Enc(const QString &value)
{
    return TGraphClient::EncodeQueryValue(value);
}

// A JSON string of the text (UTF-8).
inline TJson Str(const QString &value)
{
    return TJson(value.toStdString());
}

// "/users/<address>/messages/<id>".
inline QString MessagePath(const QString &userEmail, const QString &messageId)
{
    return TGraphClient::UserPath(userEmail) + QStringLiteral("/messages/") + Seg(messageId);
}

} // namespace GraphText

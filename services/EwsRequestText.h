#pragma once
// Request-text pieces shared by the EWS operations.

#include <QString>

// Opening tag of an operation element, declaring the EWS messages namespace
// as its default namespace; attributes (each with a leading blank) follow it.
inline QString EwsOp(const QString &name, const QString &attributes = QString())
{
    return QLatin1Char('<') + name +
           QStringLiteral(" xmlns=\"http://schemas.microsoft.com/exchange/services/2006/messages\"") + attributes +
           QLatin1Char('>');
}

// "<t:ItemId Id=\"..\" ChangeKey=\"..\" />" with both values escaped (the
// change key attribute is written even when empty).
QString EwsItemRef(const QString &itemId, const QString &changeKey);

#pragma once
// The host that libcurl reaches for an address as the HTTP client hands it
// over (QUrl's encoded form), lower case; "" when libcurl cannot read it.
// Lets a target compare the program's host checks with what the transport
// really does.

#include <QString>

QString FuzzCurlHostOf(const QString &AUrl);

#pragma once
// Pieces the Graph and EWS clients share: the check of a service root, the
// text of a transport failure and the gateway statuses.

#include <QString>

#include <exception>

// ARoot trimmed and without trailing "/"; AFallback when blank. Raises
// Exception(ARefusedText + " : " + ARoot) unless it is an absolute https URL
// without user information, query or fragment.
QString NormalizedServiceRoot(const QString &ARoot, const QString &AFallback, const QString &ARefusedText);
// The French message of a project exception, else what() as UTF-8.
QString ServiceFailureText(const std::exception &AError);
// 502, 503 and 504: the service is down for the moment.
bool IsGatewayStatus(int AStatus);

#pragma once
// How the host writes arguments into the editor page's function calls and
// reads the page's results. A call is an expression: the function name, "(",
// the arguments joined by ", ", ")"; text arguments are JSON string literals
// in pure ASCII (JsonQuote of the JSON unit), so the script text never
// depends on the content. Results arrive as JSON text.

#include "uJsonUtils.h"

#include <QString>
#include <QStringList>

// "true" or "false".
QString JsBool(bool AValue);
// The value of a JSON string; the empty text for anything else (other JSON
// values, null, text that is not JSON).
QString JsonUnquote(const QString &AJsonText);
// AFunction(arg1, arg2, ...) with the arguments written as given.
QString JsCall(const QString &AFunction, const QStringList &AArguments = {});

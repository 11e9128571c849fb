/*
 * Small text helpers for building calls to page functions and for reading a JSON string result.
 */
#include "uEditorScript.h"

QString JsBool(bool AValue) { return AValue ? QStringLiteral("true") : QStringLiteral("false"); }

QString JsonUnquote(const QString &AJsonText)
{
    const TJson value = ParseJson(AJsonText.toUtf8());
    if (!value.is_string())
        return QString();
    return JsonText(value.get_ref<const std::string &>());
}

// Arguments are joined as they are, so quoting is up to the caller: JsCall("F", {"1", "true"})
// gives "F(1, true)".
QString JsCall(const QString &AFunction, const QStringList &AArguments)
{
    return AFunction + QLatin1Char('(') + AArguments.join(QStringLiteral(", ")) + QLatin1Char(')');
}

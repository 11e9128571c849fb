/*
 * Reads members out of parsed JMAP JSON without throwing on an absent or wrongly typed member, and
 * builds the request pieces the client sends. Member finds a key only inside an object,
 * ArrayMember and ObjectMember also check its kind, and IntMember narrows a number to int. Bad
 * input surfaces only in RequireObject, which throws EJmapError, and in ParseObject, which returns
 * a discarded value.
 */
#include "uJmapJson.h"

#include "uJsonUtils.h"

#include <limits>

namespace jmapjson {

QString ValueText(const TJmapJson &aValue)
{
    switch (aValue.type()) {
    case TJmapJson::value_t::string:
        return QString::fromStdString(aValue.get_ref<const std::string &>());
    case TJmapJson::value_t::boolean:
        return aValue.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case TJmapJson::value_t::number_integer:
    case TJmapJson::value_t::number_unsigned:
    case TJmapJson::value_t::number_float:
        // dump keeps the library's own number text, so 3 gives "3" and 2.5 gives "2.5".
        return QString::fromStdString(aValue.dump());
    default:
        return {};
    }
}

const TJmapJson *Member(const TJmapJson &aObject, const char *aName)
{
    if (!aObject.is_object())
        return nullptr;
    auto it = aObject.find(aName);
    return it == aObject.end() ? nullptr : &*it;
}

const TJmapJson *Member(const TJmapJson *aObject, const char *aName)
{
    return aObject ? Member(*aObject, aName) : nullptr;
}

const TJmapJson *ArrayMember(const TJmapJson &aObject, const char *aName)
{
    const TJmapJson *m = Member(aObject, aName);
    return m && m->is_array() ? m : nullptr;
}

const TJmapJson *ObjectMember(const TJmapJson &aObject, const char *aName)
{
    const TJmapJson *m = Member(aObject, aName);
    return m && m->is_object() ? m : nullptr;
}

int IntMember(const TJmapJson &aObject, const char *aName)
{
    const TJmapJson *m = Member(aObject, aName);
    if (!m)
        return 0;
    if (m->is_number_integer()) {
        // An unsigned value above the qint64 range is clamped to its maximum, which then fails the
        // int range test below and gives 0, the same as a float, a non-number or an absent member.
        const qint64 v = m->is_number_unsigned() ? static_cast<qint64>(std::min<quint64>(
                                                       m->get<quint64>(), std::numeric_limits<qint64>::max()))
                                                 : m->get<qint64>();
        if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
            return static_cast<int>(v);
    }
    return 0;
}

TJmapJson ParseObject(const QByteArray &aBody)
{
    // The final false turns exceptions off, so malformed bytes give a discarded value instead of
    // throwing; callers must check is_object before use.
    return TJmapJson::parse(aBody.constBegin(), aBody.constEnd(), nullptr, false);
}

QByteArray Serialize(const TJmapJson &aValue)
{
    return WriteJson(aValue);
}

const TJmapJson &RequireObject(const TJmapJson &aValue)
{
    if (!aValue.is_object())
        throw EJmapError(QStringLiteral("Réponse JMAP invalide (JSON attendu)."));
    return aValue;
}

TJmapJson OneCall(const char *aMethod, TJmapJson aArgs, const char *aCallId)
{
    TJmapJson calls = TJmapJson::array();
    calls.push_back(TJmapJson::array({aMethod, std::move(aArgs), aCallId}));
    return calls;
}

} // namespace jmapjson

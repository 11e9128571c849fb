#pragma once
// Small JSON reading and writing helpers of the JMAP client (internal).

#include "uTextDecode.h"
#include "uJmapClient.h"

namespace jmapjson {

// Text of a value: a string's content, a number's digits, "true"/"false";
// empty for null, objects and arrays.
QString ValueText(const TJmapJson &aValue);
// The direct member aName of an object, or nullptr.
const TJmapJson *Member(const TJmapJson &aObject, const char *aName);
const TJmapJson *Member(const TJmapJson *aObject, const char *aName);
// The member when it has that kind, else nullptr.
const TJmapJson *ArrayMember(const TJmapJson &aObject, const char *aName);
const TJmapJson *ObjectMember(const TJmapJson &aObject, const char *aName);
// An integer member: its value when it is a JSON number that is a 32-bit
// integer, else 0.
int IntMember(const TJmapJson &aObject, const char *aName);
// Parses UTF-8 bytes; a document that does not parse gives a discarded value
// (not an object).
TJmapJson ParseObject(const QByteArray &aBody);
// JSON text with every character below 32 and above 127 written as \u.
QByteArray Serialize(const TJmapJson &aValue);
inline std::string S(const QString &aText) { return aText.toStdString(); }
// A list element that must be an object.
const TJmapJson &RequireObject(const TJmapJson &aValue);
// A batch of one method call.
TJmapJson OneCall(const char *aMethod, TJmapJson aArgs, const char *aCallId);
// Trims white space and control characters at both ends.
using ::TrimControls; // uTextDecode.h

} // namespace jmapjson

#pragma once

// Reading the event objects of the calendar services: a member that is
// absent and one that is null mean the same there.

#include "uJsonUtils.h"

// The member of that exact name; nullptr when the object is missing or is
// not an object, and when the member is absent or null.
inline const TJson *PresentMember(const TJson *AObject, const char *AName)
{
    const TJson *member = AObject ? JsonMember(*AObject, AName) : nullptr;
    return member && !member->is_null() ? member : nullptr;
}

inline const TJson *PresentMember(const TJson &AObject, const char *AName) { return PresentMember(&AObject, AName); }

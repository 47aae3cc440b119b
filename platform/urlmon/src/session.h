// The session's handler table, as bindings read it.
#pragma once

#include <com/unknown.h>

#include <string>
#include <vector>

namespace urlmon {

// The factories registered for `scheme` (lower case), latest first, each with
// a reference the caller releases.
std::vector<IClassFactory*> HandlersFor(const std::wstring& scheme);

}  // namespace urlmon

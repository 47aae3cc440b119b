// A small style-sheet scanner: finds the addresses a sheet points at without
// parsing its rules.
#pragma once

#include <functional>
#include <string_view>

namespace browser {

// Calls `found` for every `@import` target (import = true) and every
// `url(...)` (import = false) in order, with the address as written: quotes
// removed, escapes left as they are. Comments and the insides of other
// strings are skipped; an unterminated string or a malformed unquoted url()
// yields nothing.
void ScanCss(std::string_view css,
             const std::function<void(std::string_view address, bool import)>& found);

}  // namespace browser

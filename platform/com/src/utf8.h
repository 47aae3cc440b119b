// UTF-8 <-> wide text for the registry file, resources and module paths.
#pragma once

#include <string>
#include <string_view>

namespace com_detail {

std::string ToUtf8(std::wstring_view text);
// Invalid sequences become U+FFFD.
std::wstring FromUtf8(std::string_view text);
// ASCII case folding: names in the registry and type libraries.
wchar_t FoldCase(wchar_t c);
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);
struct LessNoCase {
    using is_transparent = void;
    bool operator()(std::wstring_view a, std::wstring_view b) const;
};

}  // namespace com_detail

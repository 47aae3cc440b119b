/*
 * Converts between wide strings and UTF-8 through the kernel's utf8 helpers. Also compares and
 * orders names without case, for ASCII letters only.
 */
#include "utf8.h"

#include <kernel/utf8.h>

#include <cwctype>

namespace com_detail {

std::string ToUtf8(std::wstring_view text) { return utf8::FromWide(text); }

std::wstring FromUtf8(std::string_view text) { return utf8::ToWide(text); }

// Only 'A' to 'Z' are shifted by 32 to lowercase, so accented and other non-ASCII letters compare
// with case.
wchar_t FoldCase(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c; }

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

bool LessNoCase::operator()(std::wstring_view a, std::wstring_view b) const {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        wchar_t x = FoldCase(a[i]), y = FoldCase(b[i]);
        if (x != y) return x < y;
    }
    // When one string is a folded prefix of the other, the shorter one sorts first, so "ab" sorts
    // before "ABC".
    return a.size() < b.size();
}

}  // namespace com_detail

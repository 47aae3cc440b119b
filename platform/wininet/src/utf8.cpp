/*
 * Thin wrappers over the kernel's UTF-8 conversions; a null wide string becomes "".
 */
#include "utf8.h"

#include <kernel/utf8.h>

namespace wininet {

std::string Utf8FromWide(LPCWSTR text) { return text ? utf8::FromWide(text) : std::string(); }

std::wstring WideFromUtf8(const std::string& text) { return utf8::ToWide(text); }

}  // namespace wininet

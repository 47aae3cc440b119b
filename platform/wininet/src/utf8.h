// UTF-8 for everything that leaves the process: file names, host names and
// FTP paths.
#pragma once

#include <kernel/types.h>

#include <string>

namespace wininet {

std::string Utf8FromWide(LPCWSTR text);  // null gives ""
std::wstring WideFromUtf8(const std::string& text);

}  // namespace wininet

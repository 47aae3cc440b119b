// UTF-8 <-> wide conversions used inside the kernel layer (paths, messages).
#pragma once

#include <string>

namespace kernel_detail {
std::string WideToUtf8(const wchar_t* text);
std::wstring Utf8ToWide(const char* text);
}  // namespace kernel_detail

#include <kernel/error.h>
#include <kernel/module.h>

#include <cstdlib>
#include <cwchar>
#include <string>

#include "wide_utf8.h"

DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
    const char* env = std::getenv("TMPDIR");
    std::wstring path = (env && env[0] == '/') ? kernel_detail::Utf8ToWide(env) : L"/tmp";
    if (path.back() != L'/') path += L'/';
    // As on the platform: a buffer too small gets nothing, and the result is
    // the size needed including the terminating zero.
    if (!buffer || size <= path.size()) return static_cast<DWORD>(path.size() + 1);
    std::wmemcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

#include <kernel/error.h>
#include <kernel/module.h>
#include <kernel/utf8.h>

#include <cstdlib>
#include <cwchar>
#include <string>

DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
    const char* env = std::getenv("TMPDIR");
    std::wstring path = (env && env[0] == '/') ? utf8::ToWide(env) : L"/tmp";
    if (path.back() != L'/') path += L'/';
    // As on the platform: a buffer too small gets nothing, and the result is
    // the size needed including the terminating zero.
    if (!buffer || size <= path.size()) return static_cast<DWORD>(path.size() + 1);
    std::wmemcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

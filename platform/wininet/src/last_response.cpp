/*
 * Keeps each thread's last server reply and gives it out the WinInet way: a size query first, then
 * a copy. A thread sees only the replies of operations it ran itself.
 */
#include "last_response.h"

#include <kernel/error.h>
#include <wininet/response_info.h>

#include <cwchar>
#include <string>

#include "utf8.h"

namespace wininet {
namespace {
thread_local long t_code = 0;
thread_local std::wstring t_text;
}  // namespace

void SetLastResponse(long code, const std::string& text) {
    t_code = code;
    t_text = WideFromUtf8(text);
}

}  // namespace wininet

BOOL InternetGetLastResponseInfoW(LPDWORD error, LPWSTR buffer, LPDWORD bufferLength) {
    if (!error || !bufferLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *error = static_cast<DWORD>(wininet::t_code);
    const auto& text = wininet::t_text;
    // With no buffer or a short one, reports the needed size including the null. After a copy, the
    // length excludes the null.
    if (!buffer || *bufferLength < text.size() + 1) {
        *bufferLength = static_cast<DWORD>(text.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    *bufferLength = static_cast<DWORD>(text.size());
    return TRUE;
}

/*
 * Builds the text of a CInternetException from the system message for its error number. For the
 * extended error it adds this thread's last server reply. The result is cut to fit the caller's
 * buffer.
 */
#include <kernel/error.h>
#include <wininet/internet_exception.h>
#include <wininet/response_info.h>

#include <cwchar>
#include <string>
#include <vector>

BOOL CInternetException::GetErrorMessage(LPWSTR text, UINT maxChars, UINT* helpContext) const {
    if (helpContext) *helpContext = 0;
    if (!text || maxChars == 0) return FALSE;
    text[0] = L'\0';
    wchar_t message[512] = {};
    if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       m_dwError, 0, message, 512, nullptr) == 0) {
        return FALSE;
    }
    std::wstring full = message;
    if (m_dwError == ERROR_INTERNET_EXTENDED_ERROR) {
        DWORD code = 0;
        DWORD length = 0;
        // A null buffer only asks for the size, and the length it returns already counts the
        // terminating null.
        InternetGetLastResponseInfoW(&code, nullptr, &length);
        std::vector<wchar_t> reply(length + 1);
        if (InternetGetLastResponseInfoW(&code, reply.data(), &length)) full += reply.data();
    }
    // Keeps at most maxChars-1 characters, so the terminating null always fits.
    const size_t count = full.size() < maxChars ? full.size() : maxChars - 1;
    std::wmemcpy(text, full.c_str(), count);
    text[count] = L'\0';
    return TRUE;
}

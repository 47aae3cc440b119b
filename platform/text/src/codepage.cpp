/*
 * Implements the platform's code page conversion calls on top of the text_detail iconv helpers.
 * Each call resolves the code page and checks its arguments. It then converts the whole input into
 * a temporary string and either reports the size needed or copies the result. The target is not
 * written when a call fails. Code pages 0, 3 and 936 all mean GBK, and only 65001 means UTF-8.
 */
#include <kernel/error.h>
#include <text/codepage.h>

#include <cstring>
#include <cwchar>

#include "iconv_converter.h"

namespace {

// 0 for a code page we do not carry.
unsigned Resolve(UINT codePage) {
    // A zero result makes both conversion calls fail with ERROR_INVALID_PARAMETER, so any code
    // page other than these four values is refused.
    switch (codePage) {
        case CP_ACP:
        case CP_THREAD_ACP:
        case CP_GBK:
            return CP_GBK;
        case CP_UTF8:
            return CP_UTF8;
        default:
            return 0;
    }
}

}  // namespace

UINT GetACP() { return CP_GBK; }

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR target,
                        int targetSize) {
    const unsigned cp = Resolve(codePage);
    if (!cp || !source || sourceLength == 0 || sourceLength < -1 || targetSize < 0 ||
        (targetSize > 0 && !target)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminating zero is converted too, so "ab" gives 3 characters and the result
    // counts the zero. An explicit length converts exactly that many bytes, zeros included.
    const std::size_t length =
        sourceLength == -1 ? std::strlen(source) + 1 : static_cast<std::size_t>(sourceLength);
    auto decoded = text_detail::Decode(cp, source, length, text_detail::OnInvalid::Replace);
    // Decoding always replaces bad bytes. The flag only turns a replacement into a failure
    // afterwards, so the target is left untouched.
    if (decoded.had_invalid && (flags & MB_ERR_INVALID_CHARS)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    const auto needed = static_cast<int>(decoded.text.size());
    // A size query still runs the full decode, and it still fails under MB_ERR_INVALID_CHARS.
    if (targetSize == 0) return needed;
    if (needed > targetSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::wmemcpy(target, decoded.text.data(), decoded.text.size());
    return needed;
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR source, int sourceLength, LPSTR target,
                        int targetSize, LPCSTR defaultChar, BOOL* usedDefaultChar) {
    const unsigned cp = Resolve(codePage);
    if (!cp || !source || sourceLength == 0 || sourceLength < -1 || targetSize < 0 ||
        (targetSize > 0 && !target) || (cp == CP_UTF8 && (defaultChar || usedDefaultChar))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::size_t length =
        sourceLength == -1 ? std::wcslen(source) + 1 : static_cast<std::size_t>(sourceLength);
    // A null default, or one whose first byte is zero, falls back to "?". The default may be
    // several bytes long, and each unconvertible character gets all of them.
    auto encoded =
        text_detail::Encode(cp, source, length, defaultChar && *defaultChar ? defaultChar : "?");
    // Set before the size checks, so it is reported even when the call then fails for a small
    // buffer. The flags argument is never read.
    if (usedDefaultChar) *usedDefaultChar = encoded.used_default ? TRUE : FALSE;
    const auto needed = static_cast<int>(encoded.bytes.size());
    if (targetSize == 0) return needed;
    if (needed > targetSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(target, encoded.bytes.data(), encoded.bytes.size());
    return needed;
}

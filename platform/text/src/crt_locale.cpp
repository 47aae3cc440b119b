/*
 * Keeps one process-wide code page, 0 or 936, which setlocale sets for every category and both
 * conversions read. In 936 the conversions go through the GBK iconv helpers. In "C" only values
 * below 0x80 pass: wider characters become "?" when encoding, and a wider byte ends the conversion
 * when decoding. Both conversions return the size needed when the target is null.
 */
#include <strings.h>
#include <text/crt_locale.h>

#include <atomic>
#include <cstring>
#include <cwchar>

#include "iconv_converter.h"

namespace crt {

namespace {

std::atomic<unsigned> current_codepage{0};  // the runtime starts in "C"

// Names the runtime accepts for the Simplified Chinese locale.
bool IsChinese(const char* name) {
    static const char* const kNames[] = {
        "chs",  "chinese",   "chinese-simplified", "chinese_china.936",
        ".936", "zh_cn.gbk", "zh_cn.cp936"};
    // The match ignores case, so "CHS" and "Chs" also select 936.
    for (const char* known : kNames)
        if (strcasecmp(name, known) == 0) return true;
    return false;
}

}  // namespace

const char* setlocale(int category, const char* name) {
    // Rejects a category outside LC_CTYPE..LC_ALL. Every category in range shares the one code
    // page.
    if (category < LC_CTYPE || category > LC_ALL) return nullptr;
    // A null name only queries. "C" and "POSIX" match case-sensitively, unlike the Chinese names.
    if (name) {
        if (IsChinese(name) || name[0] == '\0') {  // "": the system default, code page 936 here
            current_codepage = 936;
        } else if (std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) {
            current_codepage = 0;
        } else {
            return nullptr;
        }
    }
    // The returned names are string literals, not the name that was passed in.
    return current_codepage == 936 ? "Chinese (Simplified)_China.936" : "C";
}

unsigned codepage() { return current_codepage; }

std::size_t wcstombs(char* target, const wchar_t* source, std::size_t count) {
    if (!source) return static_cast<std::size_t>(-1);
    const std::size_t length = std::wcslen(source);
    std::string bytes;
    if (current_codepage == 936) {
        bytes = text_detail::Encode(936, source, length, "?").bytes;
    } else {
        bytes.reserve(length);
        for (std::size_t i = 0; i < length; ++i)
            bytes += source[i] < 0x80 ? static_cast<char>(source[i]) : '?';
    }
    // The size needed ignores count and excludes the terminating zero.
    if (!target) return bytes.size();
    // Never split a double-byte character at the limit.
    std::size_t n = 0;
    while (n < bytes.size()) {
        std::size_t step =
            current_codepage == 936
                ? text_detail::GbkCharLength(
                      reinterpret_cast<const unsigned char*>(bytes.data()) + n, bytes.size() - n)
                : 1;
        // Example: count 3 with 'a' and one double-byte character gives n = 3 and no terminator.
        // Two double-byte characters stop at n = 2, and the zero goes into target[2].
        if (n + step > count) break;
        n += step;
    }
    std::memcpy(target, bytes.data(), n);
    if (n < count) target[n] = '\0';
    return n;
}

std::size_t mbstowcs(wchar_t* target, const char* source, std::size_t count) {
    if (!source) return static_cast<std::size_t>(-1);
    const std::size_t length = std::strlen(source);
    text_detail::Decoded decoded;
    if (current_codepage == 936) {
        // Stop leaves the characters decoded before the bad byte in decoded.text.
        decoded = text_detail::Decode(936, source, length, text_detail::OnInvalid::Stop);
    } else {
        for (std::size_t i = 0; i < length; ++i) {
            const auto b = static_cast<unsigned char>(source[i]);
            if (b >= 0x80) {
                decoded.had_invalid = true;
                break;
            }
            decoded.text += static_cast<wchar_t>(b);
        }
    }
    // A null target still reports (size_t)-1 for bad input.
    if (!target) return decoded.had_invalid ? static_cast<std::size_t>(-1) : decoded.text.size();
    // Output is cut at count. The zero is written only when n < count, so a full target is not
    // terminated.
    const std::size_t n = decoded.text.size() < count ? decoded.text.size() : count;
    std::wmemcpy(target, decoded.text.data(), n);
    if (n < count) target[n] = L'\0';
    return decoded.had_invalid ? static_cast<std::size_t>(-1) : n;
}

}  // namespace crt

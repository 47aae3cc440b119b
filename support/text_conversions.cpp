/*
 * Converts text between UTF-8, code page 936 (the ANSI code page) and wide CStrings with the
 * Windows conversion calls, each asking once for the needed size and then converting into a buffer
 * of that size. The conversion code page is read through an atomic function pointer that starts at
 * ChooseCodePage. On its first call, ChooseCodePage replaces itself with ThreadAnsiCodePage.
 */
#include "text_conversions.h"

#include <text/codepage.h>
#include <text/crt_locale.h>

#include <atomic>
#include <clocale>
#include <vector>

namespace {

UINT ThreadAnsiCodePage() { return CP_THREAD_ACP; }

UINT ChooseCodePage();
// Holds ChooseCodePage only until the first call; every later load calls ThreadAnsiCodePage
// directly.
std::atomic<UINT (*)()> g_codePageGetter{ChooseCodePage};

// Every system this runs on has a per-thread ANSI code page, so the choice
// always lands there; the exchange makes a race of two first callers harmless.
UINT ChooseCodePage() {
    g_codePageGetter.exchange(ThreadAnsiCodePage);
    return ThreadAnsiCodePage();
}

}  // namespace

UINT GetConversionCodePage() { return g_codePageGetter.load()(); }

CString Utf8ToWide(const std::string& utf8) {
    // A length of -1 makes the count include the terminating NUL, so an empty input gives 1, not
    // 0; zero or less means the call failed.
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    if (size <= 0) return CString();
    std::vector<wchar_t> buffer(static_cast<std::size_t>(size) + 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, buffer.data(), size);
    return CString(buffer.data());
}

CString ToWideChs(const std::string& gbk) {
    // LC_ALL changes the runtime's locale for every later locale-dependent call, not only for this
    // conversion.
    crt::setlocale(LC_ALL, "chs");
    const std::size_t length = gbk.size();
    std::vector<wchar_t> buffer(length + 1, L'\0');
    // n bytes of 936 text never make more than n wide characters, so length + 1 slots always hold
    // the result and its terminator.
    crt::mbstowcs(buffer.data(), gbk.c_str(), length + 1);
    // Terminates the buffer even when the conversion stopped early or filled every slot.
    buffer[length] = L'\0';
    return CString(buffer.data());
}

namespace {

std::string WideToCodePage(UINT codePage, const wchar_t* text) {
    if (!text) return {};
    const int size = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '\0');
    WideCharToMultiByte(codePage, 0, text, -1, buffer.data(), size, nullptr, nullptr);
    // Building the string from the pointer stops at the first NUL, which drops the terminator
    // included in `size`.
    return buffer.data();
}

}  // namespace

std::string WideToAnsi(const wchar_t* text) { return WideToCodePage(CP_ACP, text); }

std::string WideToConversionCodePage(const wchar_t* text) {
    return WideToCodePage(GetConversionCodePage(), text);
}

CString ConversionCodePageToWide(const char* text) {
    if (!text) return CString();
    const UINT codePage = GetConversionCodePage();
    const int size = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    if (size <= 0) return CString();
    std::vector<wchar_t> buffer(static_cast<std::size_t>(size) + 1, L'\0');
    // Here, unlike in the other converters, a failing second call yields an empty result.
    if (!MultiByteToWideChar(codePage, 0, text, -1, buffer.data(), size)) return CString();
    return CString(buffer.data());
}

// Advances whole characters while they fit. For example, with "A", then the bytes C4 E3, then "B",
// and limit 2: "A" takes n to 1; C4 starts a two-byte step, 1 + 2 > 2, so the result is "A".
std::string CutAnsiText(const std::string& text, std::size_t limit) {
    std::size_t n = 0;
    while (n < text.size()) {
        const auto lead = static_cast<unsigned char>(text[n]);
        // A lead-range byte in the last position has no second byte and counts as one byte.
        const std::size_t step = (lead >= 0x81 && lead <= 0xFE && n + 1 < text.size()) ? 2 : 1;
        if (n + step > limit) break;
        n += step;
    }
    return text.substr(0, n);
}

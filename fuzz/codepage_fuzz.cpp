// Conversions between wide text, code page 936 and UTF-8, both ways, with
// buffers of exactly the size asked for (one less must fail, not overflow);
// text that a code page can hold comes back unchanged.
#include <text/codepage.h>
#include <text/crt_locale.h>
#include <text_conversions.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"

namespace {

// Narrow to wide with an exact buffer; empty optional-like flag on failure.
bool ToWide(UINT codePage, DWORD flags, const std::string& bytes, std::wstring* out) {
    const int length = static_cast<int>(bytes.size());
    const int need = MultiByteToWideChar(codePage, flags, bytes.data(), length, nullptr, 0);
    if (need <= 0) return false;
    std::vector<wchar_t> exact(static_cast<std::size_t>(need));
    FUZZ_CHECK(MultiByteToWideChar(codePage, flags, bytes.data(), length, exact.data(), need) ==
               need);
    if (need > 1) {
        std::vector<wchar_t> small(static_cast<std::size_t>(need - 1));
        FUZZ_CHECK(MultiByteToWideChar(codePage, flags, bytes.data(), length, small.data(),
                                       need - 1) == 0);
    }
    out->assign(exact.begin(), exact.end());
    return true;
}

std::string ToNarrow(UINT codePage, const std::wstring& text, BOOL* usedDefault) {
    const int length = static_cast<int>(text.size());
    BOOL* flag = codePage == CP_UTF8 ? nullptr : usedDefault;
    const int need =
        WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, flag);
    FUZZ_CHECK(need > 0 || text.empty());
    if (need <= 0) return {};
    std::vector<char> exact(static_cast<std::size_t>(need));
    FUZZ_CHECK(WideCharToMultiByte(codePage, 0, text.data(), length, exact.data(), need, nullptr,
                                   flag) == need);
    if (need > 1) {
        std::vector<char> small(static_cast<std::size_t>(need - 1));
        FUZZ_CHECK(WideCharToMultiByte(codePage, 0, text.data(), length, small.data(), need - 1,
                                       nullptr, nullptr) == 0);
    }
    return std::string(exact.begin(), exact.end());
}

void NarrowRoundTrips(UINT codePage, const std::string& bytes) {
    std::wstring wide;
    // Lenient: every sequence decodes to something, invalid ones to U+FFFD.
    FUZZ_CHECK(bytes.empty() || ToWide(codePage, 0, bytes, &wide));
    if (!ToWide(codePage, MB_ERR_INVALID_CHARS, bytes, &wide)) return;
    BOOL usedDefault = FALSE;
    const std::string back = ToNarrow(codePage, wide, &usedDefault);
    FUZZ_CHECK(!usedDefault);
    FUZZ_CHECK(back == bytes);
}

// Any 32-bit values as wide text; Unicode scalar values (no surrogates, no
// zero) survive UTF-8 both ways, and code page 936 gives each character back
// or "?" in its place.
void WideRoundTrips(const std::uint8_t* data, std::size_t size) {
    std::wstring raw, scalars;
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        std::uint32_t v;
        std::memcpy(&v, data + i, 4);
        raw += static_cast<wchar_t>(v);
        std::uint32_t c = v % 0x110000;
        if (c == 0 || (c >= 0xD800 && c <= 0xDFFF)) c = 0x4E00 + (v & 0xFF);
        scalars += static_cast<wchar_t>(c);
    }
    BOOL usedDefault = FALSE;
    ToNarrow(CP_UTF8, raw, nullptr);
    ToNarrow(CP_GBK, raw, &usedDefault);

    std::wstring back;
    const std::string utf8 = ToNarrow(CP_UTF8, scalars, nullptr);
    FUZZ_CHECK(scalars.empty() || ToWide(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, &back));
    FUZZ_CHECK(back == (scalars.empty() ? std::wstring() : scalars));

    const std::string gbk = ToNarrow(CP_GBK, scalars, &usedDefault);
    back.clear();
    FUZZ_CHECK(scalars.empty() || ToWide(CP_GBK, MB_ERR_INVALID_CHARS, gbk, &back));
    FUZZ_CHECK(back.size() == scalars.size());
    for (std::size_t i = 0; i < back.size(); ++i)
        FUZZ_CHECK(back[i] == scalars[i] || (back[i] == L'?' && usedDefault));

    // The same text through the runtime's "chs" locale, into buffers of
    // every size up to the whole.
    crt::setlocale(LC_ALL, "chs");
    const std::wstring terminated = scalars;
    const std::size_t need = crt::wcstombs(nullptr, terminated.c_str(), 0);
    FUZZ_CHECK(need == gbk.size());
    for (std::size_t count : {std::size_t{0}, need / 2, need}) {
        std::vector<char> target(count ? count : 1);
        const std::size_t wrote = crt::wcstombs(target.data(), terminated.c_str(), count);
        FUZZ_CHECK(wrote <= count);
        FUZZ_CHECK(std::memcmp(target.data(), gbk.data(), wrote) == 0);
    }
}

void RuntimeLocale(const std::string& bytes) {
    // ToWideChs stops at the first byte that is not code page 936: what it
    // gives is the start of the lenient conversion.
    const std::wstring chs = ToWideChs(bytes).GetString();
    std::wstring lenient;
    const std::string terminated = bytes.substr(0, std::strlen(bytes.c_str()));
    if (!terminated.empty()) FUZZ_CHECK(ToWide(CP_GBK, 0, terminated, &lenient));
    FUZZ_CHECK(lenient.compare(0, chs.size(), chs) == 0);

    for (std::size_t count : {std::size_t{1}, terminated.size() / 2 + 1, terminated.size() + 1}) {
        std::vector<wchar_t> target(count);
        const std::size_t wrote = crt::mbstowcs(target.data(), terminated.c_str(), count);
        FUZZ_CHECK(wrote == static_cast<std::size_t>(-1) || wrote <= count);
    }
}

void CutAtBoundary(const std::string& bytes, std::size_t limit) {
    const std::string cut = CutAnsiText(bytes, limit);
    FUZZ_CHECK(cut.size() <= limit);
    FUZZ_CHECK(bytes.compare(0, cut.size(), cut) == 0);
    // Valid text is cut between characters, and only when it does not fit.
    std::wstring wide;
    if (!bytes.empty() && ToWide(CP_GBK, MB_ERR_INVALID_CHARS, bytes, &wide)) {
        FUZZ_CHECK(cut.empty() || ToWide(CP_GBK, MB_ERR_INVALID_CHARS, cut, &wide));
        FUZZ_CHECK(cut.size() + 1 >= std::min(limit, bytes.size()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t limit = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    NarrowRoundTrips(CP_GBK, bytes);
    NarrowRoundTrips(CP_UTF8, bytes);
    WideRoundTrips(data + 1, size - 1);
    RuntimeLocale(bytes);
    CutAtBoundary(bytes, limit);
    // The conversion helpers the dialog and the lookup use.
    const std::wstring wide = Utf8ToWide(bytes).GetString();
    const std::string ansi = WideToAnsi(wide.c_str());
    FUZZ_CHECK(ansi.size() <= 2 * wide.size());
    ConversionCodePageToWide(ansi.c_str());
    return 0;
}

/*
 * Checks the platform's conversion functions and the C runtime's locale-driven ones against known
 * byte strings in code page 936 and UTF-8. ToWide and ToNarrow wrap the two-call pattern: they ask
 * for the length first, then convert into a string of that size.
 */
#include <gtest/gtest.h>
#include <kernel/error.h>
#include <text/codepage.h>
#include <text/crt_locale.h>

#include <array>
#include <cstring>
#include <string>

namespace {

const char kGbkHuoQuShiBai[] = "\xbb\xf1\xc8\xa1\xca\xa7\xb0\xdc";  // 获取失败
const char kUtf8YourIp[] = "\xe6\x82\xa8\xe7\x9a\x84ip:";           // 您的ip:

// A first call with no output buffer returns the count needed. A result of 0 means failure or
// empty input, so the second call is skipped and out stays empty.
std::wstring ToWide(UINT cp, const std::string& bytes, DWORD flags = 0) {
    int n =
        MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    if (n)
        MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
    return out;
}

// `used` is passed to both calls, so the caller sees the second call's report.
std::string ToNarrow(UINT cp, const std::wstring& text, BOOL* used = nullptr) {
    int n = WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, used);
    std::string out(static_cast<std::size_t>(n), '\0');
    if (n)
        WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                            nullptr, used);
    return out;
}

TEST(CodePages, RoundTripsInEveryCodePageName) {
    struct Row {
        UINT cp;
        std::string bytes;
        std::wstring wide;
    };
    // CP_ACP and CP_THREAD_ACP are expected to act exactly as 936 does. The last row covers a
    // four-byte UTF-8 sequence for a character above U+FFFF.
    const std::array<Row, 5> rows{{
        {CP_ACP, kGbkHuoQuShiBai, L"获取失败"},
        {CP_THREAD_ACP, kGbkHuoQuShiBai, L"获取失败"},
        {936, std::string("ab\xb1\xb1", 4), L"ab北"},
        {CP_UTF8, kUtf8YourIp, L"您的ip:"},
        {CP_UTF8, "\xf0\x9f\x98\x80", L"\U0001F600"},
    }};
    for (const auto& row : rows) {
        EXPECT_EQ(ToWide(row.cp, row.bytes), row.wide) << row.cp;
        EXPECT_EQ(ToNarrow(row.cp, row.wide), row.bytes) << row.cp;
    }
}

TEST(CodePages, LengthMinusOneCountsTheTerminator) {
    wchar_t out[16];
    // With length -1 the terminator is converted and counted. Four characters plus the zero give
    // 5, and eight bytes plus the zero give 9 on the way back.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, kGbkHuoQuShiBai, -1, out, 16), 5);
    EXPECT_STREQ(out, L"获取失败");
    char narrow[16];
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"获取失败", -1, narrow, 16, nullptr, nullptr), 9);
    EXPECT_STREQ(narrow, kGbkHuoQuShiBai);
}

TEST(CodePages, InvalidInputAndSmallBuffers) {
    // A lone lead byte and a stray UTF-8 continuation byte.
    EXPECT_EQ(ToWide(936, "a\x81"), L"a\uFFFD");
    EXPECT_EQ(ToWide(CP_UTF8,
                     "a\x80"
                     "b\xe6\x82"),
              L"a\uFFFDb\uFFFD");
    EXPECT_EQ(ToWide(CP_UTF8, "\xc0\xaf"), L"\uFFFD\uFFFD");  // overlong form
    wchar_t out[8];
    // MB_ERR_INVALID_CHARS turns a sequence that would be replaced into a failure with
    // ERROR_NO_UNICODE_TRANSLATION.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\x80", 2, out, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, out, 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", 3, out, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CodePages, CharactersOutsideGbkBecomeTheDefaultCharacter) {
    BOOL used = FALSE;
    // The emoji becomes '?', which sets `used`. The euro sign is expected as a single byte.
    EXPECT_EQ(ToNarrow(CP_ACP, L"a\U0001F600b€", &used), "a?b\x80");
    EXPECT_TRUE(used);
    // Tag characters too: the converter underneath would drop them unseen.
    used = FALSE;
    EXPECT_EQ(ToNarrow(CP_ACP, L"\U000E0001a\U000E007Fb", &used), "?a?b");
    EXPECT_TRUE(used);
    // Set to TRUE first, so this proves the call clears the flag when nothing is replaced.
    used = TRUE;
    ToNarrow(CP_ACP, L"plain", &used);
    EXPECT_FALSE(used);
}

TEST(CrtLocale, ChsSelectsGbkForBothDirections) {
    ASSERT_NE(crt::setlocale(LC_ALL, "chs"), nullptr);
    EXPECT_EQ(crt::codepage(), 936u);
    char bytes[32] = {};
    // Two double-byte characters, '?' for the emoji and 'x' give 2+2+1+1 = 6 bytes; the terminator
    // is not counted.
    EXPECT_EQ(crt::wcstombs(bytes, L"网络\U0001F600x", sizeof bytes), 6u);
    EXPECT_STREQ(bytes, "\xcd\xf8\xc2\xe7?x");
    // The limit never splits a double-byte character.
    char small[4] = {'z', 'z', 'z', 'z'};
    // With a limit of 3 the second character would need bytes 3 and 4. So only 2 bytes are
    // converted, and the third byte is expected to be zero.
    EXPECT_EQ(crt::wcstombs(small, L"网络", 3), 2u);
    EXPECT_EQ(std::string(small, 3), std::string("\xcd\xf8\0", 3));

    wchar_t wide[16] = {};
    EXPECT_EQ(crt::mbstowcs(wide, kGbkHuoQuShiBai, 16), 4u);
    EXPECT_STREQ(wide, L"获取失败");
    // An invalid byte ends the conversion; what came before stays.
    wchar_t cut[16] = {};
    // The result for an invalid byte is (size_t)-1, and the characters before it remain in the
    // buffer.
    EXPECT_EQ(crt::mbstowcs(cut,
                            "ab\xff"
                            "cd",
                            16),
              static_cast<std::size_t>(-1));
    EXPECT_STREQ(cut, L"ab");

    // An unknown locale name returns null and leaves the code page at 936.
    EXPECT_EQ(crt::setlocale(LC_ALL, "klingon"), nullptr);
    EXPECT_EQ(crt::codepage(), 936u);
    crt::setlocale(LC_ALL, "C");
    EXPECT_EQ(crt::wcstombs(bytes, L"a网", sizeof bytes), 2u);
    EXPECT_STREQ(bytes, "a?");
    crt::setlocale(LC_ALL, "chs");
}

}  // namespace

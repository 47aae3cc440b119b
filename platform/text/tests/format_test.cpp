/*
 * Checks FormatWide and FormatWideTo against the platform's wide printf rules. %s and %c take wide
 * arguments, while %S, %hs and %C take narrow ones. Fixed buffers are cut and terminated.
 */
#include <gtest/gtest.h>
#include <text/format.h>

#include <array>
#include <climits>
#include <string>

namespace {

TEST(Format, PlatformWideSemantics) {
    EXPECT_EQ(FormatWide(L"[%02d:%02d:%02d:%04d]\t%s\n", 9, 5, 3, 42, L"Test Upload Begin.\r\n"),
              L"[09:05:03:0042]\tTest Upload Begin.\r\n\n");
    EXPECT_EQ(FormatWide(L"%ld%d", static_cast<int>(1734012345), 67), L"173401234567");
    // The narrow %S argument is decoded from the narrow code page, as the 936 row of the code page
    // tests shows.
    EXPECT_EQ(FormatWide(L"%S|%hs|%ls|%ws", "gbk\xb1\xb1", "n", L"w", L"x"), L"gbk北|n|w|x");
    EXPECT_EQ(FormatWide(L"%c%C", L'网', 'a'), L"网a");
    EXPECT_EQ(FormatWide(L"%%|%5s|%-5s|%.2s|%*d", L"ab", L"ab", L"abc", 4, 7),
              L"%|   ab|ab   |ab|   7");
    EXPECT_EQ(FormatWide(L"%u %x %X %08X %o", 4000000000u, 255, 255, 0xBEEF, 8),
              L"4000000000 ff FF 0000BEEF 10");
    EXPECT_EQ(FormatWide(L"%lld %I64d %zu", LLONG_MIN, 1LL << 40, static_cast<std::size_t>(5)),
              L"-9223372036854775808 1099511627776 5");
    EXPECT_EQ(FormatWide(L"%.2f %+d % d", 3.14159, 5, 5), L"3.14 +5  5");
    EXPECT_EQ(FormatWide(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)");
    EXPECT_EQ(FormatWide(L"100%"), L"100%");
}

TEST(Format, FixedBufferIsCutAndTerminated) {
    wchar_t buffer[6];
    // Six slots hold five characters and the zero. Nine characters return -1 with the first five
    // kept and terminated, and a size of 0 also returns -1.
    EXPECT_EQ(FormatWideTo(buffer, 6, L"%s", L"12345"), 5);
    EXPECT_STREQ(buffer, L"12345");
    EXPECT_EQ(FormatWideTo(buffer, 6, L"%s", L"123456789"), -1);
    EXPECT_STREQ(buffer, L"12345");
    EXPECT_EQ(FormatWideTo(buffer, 0, L"x"), -1);
}

// Numbers are as wide as their width or precision asks, also past a line.
TEST(Format, WideNumbersAreWhole) {
    // 598 blanks plus "-7" fill the width of 600, and 698 zeros plus "ff" make 700 digits. After
    // "3" come 549 blanks, for a width of 550.
    const std::wstring padded = FormatWide(L"%600d|%.700x|%-550u|", -7, 255u, 3u);
    EXPECT_EQ(padded, std::wstring(598, L' ') + L"-7|" + std::wstring(698, L'0') + L"ff|3" +
                          std::wstring(549, L' ') + L"|");
    // A negative width from * means left-justify: "1" followed by 599 blanks.
    EXPECT_EQ(FormatWide(L"%*d", -600, 1), L"1" + std::wstring(599, L' '));
}

TEST(Format, PercentNIsNeverWritten) {
    int target = 17;
    // %n prints nothing, and the int it points to stays 17.
    EXPECT_EQ(FormatWide(L"a%nb", &target), L"ab");
    EXPECT_EQ(target, 17);
}

}  // namespace

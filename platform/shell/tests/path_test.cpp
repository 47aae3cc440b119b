#include <gtest/gtest.h>
#include <shell/path.h>

#include <array>

namespace {

struct UrlCase {
    const wchar_t* text;
    BOOL isUrl;
};

TEST(PathIsURL, SchemeOfTwoOrMoreCharactersBeforeAColon) {
    constexpr std::array<UrlCase, 14> cases{{
        {L"http://www.site.test/v/1.html", TRUE},
        {L"ftp:x", TRUE},
        {L"abc:def", TRUE},  // unknown schemes count too
        {L"svn+ssh://host/repo", TRUE},
        {L"a-b.c:", TRUE},
        {L"9p:share", TRUE},
        {L"www.site.com/x", FALSE},
        {L"www.site.com/x:80", FALSE},  // the colon comes after a character no scheme has
        {L"c:/x", FALSE},               // a drive letter, not a scheme
        {L":x", FALSE},
        {L"http", FALSE},
        {L"ht tp://x", FALSE},
        {L"", FALSE},
        {L"网页:x", FALSE},
    }};
    for (const auto& c : cases) EXPECT_EQ(PathIsURLW(c.text), c.isUrl) << c.text;
    EXPECT_EQ(PathIsURLW(nullptr), FALSE);
}

}  // namespace

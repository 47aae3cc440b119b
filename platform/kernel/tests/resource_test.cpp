/*
 * Tests resources embedded in the test executable. It covers lookup by numeric id or by "#132"
 * text, type names matched without regard to case, a null handle or the executable's own handle,
 * separate errors for a missing name and a missing type, and LoadStringW cutting text to fit the
 * buffer.
 */
#include <gtest/gtest.h>
#include <kernel/kernel.h>

#include <string>

namespace {

TEST(Resources, EmbeddedBytesAreFoundByTypeTextAndNumber) {
    // Both a null handle and GetModuleHandleW(nullptr) stand for the executable, so each must find
    // the same bytes.
    for (HMODULE module : {static_cast<HMODULE>(nullptr), GetModuleHandleW(nullptr)}) {
        HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(132), L"BINARY");
        ASSERT_NE(found, nullptr);
        ASSERT_EQ(SizeofResource(module, found), 13u);
        const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
        // The length 13 is given because the bytes hold an embedded zero, where a C-string compare
        // would stop after "sample".
        EXPECT_EQ(std::string(bytes, 13), std::string("sample\0bytes\xff", 13));
    }
    // "#132" names the same id as MAKEINTRESOURCEW(132), and "binary" matches "BINARY".
    EXPECT_NE(FindResourceW(nullptr, L"#132", L"binary"), nullptr);
}

TEST(Resources, MissingTypeAndNameHaveTheirOwnErrors) {
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(133), L"binary"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(132), L"nosuchtype"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
    EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
}

TEST(Resources, StringsLoadAsWideTextAndAreCutToTheBuffer) {
    wchar_t text[64];
    // The count excludes the terminator: 16 wide characters.
    EXPECT_EQ(LoadStringW(nullptr, 101, text, 64), 16);
    EXPECT_STREQ(text, L"关于 网络检测工具(&A)...");
    // A 3-character buffer holds 2 characters and the terminator.
    EXPECT_EQ(LoadStringW(nullptr, 101, text, 3), 2);
    EXPECT_STREQ(text, L"关于");
    EXPECT_EQ(LoadStringW(nullptr, 999, text, 64), 0);
    EXPECT_STREQ(text, L"");
}

}  // namespace

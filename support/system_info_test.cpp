/*
 * Checks the machine facts and the text conversions against fixed expectations. It covers the
 * Windows version table row by row, and reads os-release from files in a temporary folder named
 * after this process, with its uname fallback. It also covers host lookups for a name, a numeric
 * address and names that cannot resolve, and conversions between UTF-8, the GBK code page and wide
 * text. The expected kernel name is built from uname the same way the code under test builds it,
 * so the fallback rows compare against this machine.
 */
#include "system_info.h"

#include <gtest/gtest.h>
#include <net/winsock.h>
#include <sys/utsname.h>
#include <text/codepage.h>
#include <text/crt_locale.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "text_conversions.h"

namespace {

namespace fs = std::filesystem;

TEST(OsName, WindowsVersionTable) {
    struct Row {
        DWORD major, minor;
        const wchar_t* name;
    };
    // The rows mix named pairs, unnamed pairs in 4.x to 6.x that must give "", and pairs outside
    // that range that must give "UNKOWN".
    constexpr std::array<Row, 8> rows{{
        {5, 1, L"Windows XP"},
        {6, 1, L"Windows 7"},
        {4, 90, L"Windows Me"},
        {6, 0, L"Windows Vista or 2008"},
        {6, 2, L""},
        {4, 3, L""},
        {10, 0, L"UNKOWN"},
        {3, 51, L"UNKOWN"},
    }};
    for (const Row& row : rows)
        EXPECT_EQ(OsNameFromVersion(row.major, row.minor), CString(row.name))
            << row.major << "." << row.minor;
}

TEST(OsName, SystemNameFromOsReleaseElseKernel) {
    // The process id in the folder name keeps test runs that happen at the same time from sharing
    // files.
    const fs::path dir = fs::temp_directory_path() / ("os_name_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Row {
        const char* content;
        const wchar_t* name;  // null: the kernel's name and release
    };
    // The rows cover double, single and no quotes, escaped quotes with non-ASCII UTF-8 text, and a
    // file with no PRETTY_NAME, which must fall back to the kernel.
    const std::array<Row, 5> rows{{
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         L"Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Single Quoted'\n", L"Single Quoted"},
        {"PRETTY_NAME=Bare\n", L"Bare"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" \xe4\xb8\xad\"\n", L"Say \"hi\" 中"},
        {"NAME=Nameless\n", nullptr},
    }};
    utsname system{};
    ASSERT_EQ(::uname(&system), 0);
    const CString kernel = Utf8ToWide(std::string(system.sysname) + " " + system.release);
    for (const Row& row : rows) {
        // Each row rewrites the file. The first listed path never exists, so every lookup also
        // shows a missing file being passed over.
        std::ofstream(dir / "os-release") << row.content;
        EXPECT_EQ(GetOsNameFrom({(dir / "missing").string(), (dir / "os-release").string()}),
                  row.name ? CString(row.name) : kernel)
            << row.content;
    }
    fs::remove_all(dir);
    // With the folder removed and no files listed, only the kernel fallback is left.
    EXPECT_EQ(GetOsNameFrom({}), kernel);
    EXPECT_FALSE(GetOsName().IsEmpty());
    // On this machine the name must come from os-release or uname, never from the Windows table.
    EXPECT_EQ(GetOsName().Find(L"Windows"), -1);
}

TEST(LookupHost, LocalhostAppendsAddressesWithSeparators) {
    // The outputs start filled in, so the checks show that results are appended and not assigned.
    CString aliases = L"kept|";
    CString addresses = L"before|";
    ASSERT_TRUE(LookupHost(L"localhost", aliases, addresses));
    EXPECT_EQ(addresses.Find(L"before|"), 0);
    EXPECT_NE(addresses.Find(L"|127.0.0.1|"), -1) << addresses.GetString();
    EXPECT_EQ(addresses[addresses.GetLength() - 1], L'|');
    EXPECT_EQ(aliases.Find(L"kept|"), 0);

    CString numericAliases;
    CString numeric;
    // A numeric address resolves to itself and has no aliases.
    ASSERT_TRUE(LookupHost(L"10.20.30.40", numericAliases, numeric));
    EXPECT_EQ(numeric, CString(L"10.20.30.40|"));
    EXPECT_EQ(numericAliases, CString(L""));
}

TEST(LookupHost, UnresolvableNameLeavesOutputsAlone) {
    // A reserved .invalid name, the empty name, and a non-ASCII name that must first go through
    // the code page conversion.
    for (const wchar_t* name : {L"no-such-host.invalid", L"", L"获取.invalid"}) {
        CString aliases = L"a|";
        CString addresses = L"b|";
        EXPECT_FALSE(LookupHost(name, aliases, addresses));
        EXPECT_EQ(aliases, CString(L"a|"));
        EXPECT_EQ(addresses, CString(L"b|"));
    }
    // Every start-up was paired with a clean-up, failures included.
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
}

TEST(TextConversions, Utf8ToWide) {
    EXPECT_EQ(Utf8ToWide("\xe6\x82\xa8\xe7\x9a\x84ip:"), L"您的ip:");
    EXPECT_EQ(Utf8ToWide(""), L"");
    EXPECT_EQ(Utf8ToWide(std::string("ab\0cd", 5)), L"ab");  // up to the first NUL
    // Invalid bytes give a replacement, never a crash or lost neighbours.
    const std::wstring bad = Utf8ToWide("a\xff\xc3z").str();
    EXPECT_EQ(bad.front(), L'a');
    EXPECT_EQ(bad.back(), L'z');
    EXPECT_NE(bad.find(L'\xfffd'), std::wstring::npos);
}

TEST(TextConversions, ToWideChs) {
    // Resetting to the "C" locale shows that the conversion itself switches the process code page
    // to 936.
    crt::setlocale(LC_ALL, "C");  // as before the first conversion of a process
    EXPECT_EQ(ToWideChs("\xbb\xf1\xc8\xa1\xca\xa7\xb0\xdc"), L"获取失败");
    EXPECT_EQ(crt::codepage(), 936u);
    EXPECT_EQ(ToWideChs(""), L"");
    // A sequence that is not GBK ends the text; what came before stays.
    EXPECT_EQ(ToWideChs("ok\xd6\xd0\xff\xffmore"), L"ok中");
    EXPECT_EQ(ToWideChs("cut\xd6"), L"cut");
}

TEST(TextConversions, WideToAnsi) {
    EXPECT_EQ(WideToAnsi(L"获取失败"), "\xbb\xf1\xc8\xa1\xca\xa7\xb0\xdc");
    // A character the code page cannot hold, even one outside the basic plane, becomes a single
    // '?'.
    EXPECT_EQ(WideToAnsi(L"a\U0001F600b\u0e01"), "a?b?");
    EXPECT_EQ(WideToAnsi(L""), "");
    EXPECT_EQ(WideToAnsi(nullptr), "");
    EXPECT_EQ(WideToConversionCodePage(L"http://v.test/播放?id=1\U0001F600"),
              "http://v.test/\xb2\xa5\xb7\xc5?id=1?");
    EXPECT_EQ(WideToConversionCodePage(L""), "");
}

TEST(TextConversions, ConversionCodePageIsTheThreadsAnsiCodePage) {
    std::atomic<int> agree{0};
    std::array<std::thread, 4> threads;
    for (auto& thread : threads)
        thread = std::thread([&] { agree += GetConversionCodePage() == CP_THREAD_ACP; });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(agree.load(), 4);
    EXPECT_EQ(GetConversionCodePage(), CP_THREAD_ACP);
}

}  // namespace

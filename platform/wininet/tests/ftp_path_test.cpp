/*
 * Table-driven checks of the FTP path helpers. ResolveRemotePath joins a name onto the current
 * folder, and UrlPathOf percent-encodes a path for a URL. IsSafeRemoteName must reject a name
 * carrying CR LF, and SplitRemotePath separates the folder from the last name.
 */
#include "ftp_path.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(FtpPath, ResolvesNamesAgainstTheCurrentFolder) {
    struct Row {
        const char* cwd;
        const char* name;
        const char* resolved;
    };
    // Each rule has its own row: an empty cwd leaves the name alone, and ".." pops one folder
    // ("a/b" + "../c" is "a/c"). A leading slash discards cwd, while "." and doubled slashes drop
    // out. ".." above "/" stays at "/", and an empty name yields the folder itself.
    constexpr std::array rows{
        Row{"", "report.txt", "report.txt"},
        Row{"network_detect_report", "a b.txt", "network_detect_report/a b.txt"},
        Row{"a/b", "../c", "a/c"},
        Row{"a", "../../c", "../c"},  // the log-in folder's parent is the server's business
        Row{"a", "/abs/x", "/abs/x"},
        Row{"/srv", "./x//y", "/srv/x/y"},
        Row{"/", "..", "/"},
        Row{"a", "", "a"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(wininet::ResolveRemotePath(row.cwd, row.name), row.resolved)
            << row.cwd << " + " << row.name;
    }
}

TEST(FtpPath, EncodesEverythingButSeparatorsInUrls) {
    struct Row {
        const char* path;
        bool folder;
        const char* url;
    };
    // A slash stays literal except as the first character ("/tmp/r.txt" gives "%2Ftmp/r.txt"). '%'
    // becomes %25, and each UTF-8 byte is encoded on its own. A folder gets a trailing slash
    // unless its path is empty.
    constexpr std::array rows{
        Row{"plain-name_1.~txt", false, "plain-name_1.~txt"},
        Row{"dir/with space#?.txt", false, "dir/with%20space%23%3F.txt"},
        Row{"x;type=a", false, "x%3Btype%3Da"},
        Row{"100%", false, "100%25"},
        Row{"\xE4\xB8\xAD", false, "%E4%B8%AD"},
        Row{"/tmp/r.txt", false, "%2Ftmp/r.txt"},
        Row{"network_detect_report", true, "network_detect_report/"},
        Row{"", true, ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(wininet::UrlPathOf(row.path, row.folder), row.url) << row.path;
    }
    EXPECT_FALSE(wininet::IsSafeRemoteName("a\r\nDELE b"));
    EXPECT_EQ(wininet::SplitRemotePath("a/b/c"), (std::pair<std::string, std::string>{"a/b", "c"}));
    // A name at the root splits into "/" and the name, so the folder part is not empty here.
    EXPECT_EQ(wininet::SplitRemotePath("/c"), (std::pair<std::string, std::string>{"/", "c"}));
}

}  // namespace

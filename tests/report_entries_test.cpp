// The reader that the kill and fault tests judge reports with: it must pass
// every whole report and catch each kind of damage.
#include "report_entries.h"

#include <gtest/gtest.h>

#include <array>

namespace reporttest {
namespace {

// "网络" in code page 936.
const std::string kChinese = "\xCD\xF8\xC2\xE7";
const std::string kWhole =
    "[09:05:03:0042]\tTest Upload Begin.\r\n\n"
    "[09:05:03:0043]\tContent: " +
    kChinese +
    "\n"
    "[09:05:04:0999]\tHost:\r\nIP List:127.0.0.20|\r\n\r\n\n";

TEST(ReportEntries, WholeReportGivesEachEntryWithItsLines) {
    const ParsedReport report = ParseReport(kWhole);
    EXPECT_EQ(report.error, "");
    EXPECT_FALSE(report.tornTail);
    ASSERT_EQ(report.entries.size(), 3u);
    EXPECT_EQ(report.entries[0].stamp, "[09:05:03:0042]");
    EXPECT_EQ(report.entries[0].message, "Test Upload Begin.\r\n");
    EXPECT_EQ(report.entries[1].message, "Content: " + kChinese);
    EXPECT_EQ(report.entries[2].message, "Host:\r\nIP List:127.0.0.20|\r\n\r\n");
    EXPECT_TRUE(ParseReport("").entries.empty());
    EXPECT_EQ(ParseReport("").error, "");
}

TEST(ReportEntries, EveryCutOfTheLastEntryIsATornTail) {
    // Cut the report at every byte of its last entry: the earlier entries
    // stay whole and only the tail is torn (a cut right after an inner LF
    // cannot be told from an entry that ends there).
    const std::size_t lastStart = kWhole.find("[09:05:04");
    for (std::size_t cut = lastStart + 1; cut < kWhole.size(); ++cut) {
        SCOPED_TRACE(cut);
        const ParsedReport report = ParseReport(kWhole.substr(0, cut));
        EXPECT_EQ(report.error, "");
        EXPECT_GE(report.entries.size(), 2u);
        const bool afterInnerLf = kWhole[cut - 1] == '\n';
        EXPECT_EQ(report.tornTail, !afterInnerLf);
    }
    // Cut inside a Chinese character of a last entry.
    const ParsedReport cutChar = ParseReport("[09:05:03:0043]\tContent: " + kChinese.substr(0, 3));
    EXPECT_EQ(cutChar.error, "");
    EXPECT_TRUE(cutChar.tornTail);
}

TEST(ReportEntries, DamageIsFound) {
    const std::string entry = "[09:05:03:0042]\tTest Upload Begin.\r\n\n";
    const std::array<std::pair<const char*, std::string>, 6> cases = {{
        {"an entry cut short, then the next one", "[09:05:03:0042]\tTest Up" + entry},
        {"text before the first stamp", "Test\n" + entry},
        {"a stamp field out of range", "[24:00:00:0000]\tx\n"},
        {"a character cut short inside the report",
         "[09:05:03:0042]\t" + kChinese.substr(0, 1) + "\n" + entry},
        {"entries out of time order", "[09:05:04:0000]\tlater\n" + entry},
        {"a stray zero byte run", entry + std::string(8, '\0')},
    }};
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        EXPECT_NE(ParseReport(bytes).error, "");
    }
    // Midnight between two entries is no step back.
    EXPECT_EQ(ParseReport("[23:59:59:0999]\ta\n[00:00:00:0000]\tb\n").error, "");
}

}  // namespace
}  // namespace reporttest

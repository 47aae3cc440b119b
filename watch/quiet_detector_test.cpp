// The quiet detector over simulated watches: the report's length as the
// watch timer reads it every 2 s, and the tick that ends the watch.
#include "quiet_detector.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int kPeriod = 2;  // seconds between ticks

// Runs a watch that starts at 0 s with a report of `start` bytes and grows
// by 100 bytes at each of `writes` (seconds, in order); returns the time of
// the tick that ends it (or -1 within `limit` seconds).
int EndOfWatch(QuietDetector& detector, long long start, const std::vector<double>& writes,
               int limit = 600) {
    long long length = start;
    std::size_t next = 0;
    for (int t = kPeriod; t <= limit; t += kPeriod) {
        while (next < writes.size() && writes[next] < t) {
            length += 100;
            ++next;
        }
        if (detector.Tick(length)) return t;
    }
    return -1;
}

TEST(QuietDetector, EndsElevenUnchangedTicksAfterTheLastEntry) {
    struct Case {
        const char* name;
        std::vector<double> writes;
    };
    const Case cases[] = {
        {"last entry just after a tick", {0.5, 1.0, 4.1}},
        {"last entry just before a tick", {3.9}},
        {"entries for a minute", {1, 5, 9, 20, 31, 43, 55, 61.5}},
        {"a gap of 21 s keeps the watch alive", {1, 22.5, 44}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuietDetector detector;
        const double last = c.writes.back();
        const int end = EndOfWatch(detector, 500, c.writes);
        EXPECT_GE(end, last + 22);
        EXPECT_LE(end, last + 24);
    }
}

TEST(QuietDetector, AReportThatNeverGrowsEndsAtTheTwelfthTick) {
    QuietDetector detector;
    EXPECT_EQ(12 * kPeriod, EndOfWatch(detector, 500, {}));
}

TEST(QuietDetector, ASecondWatchStartsFromWhatTheFirstLeft) {
    QuietDetector detector;
    ASSERT_EQ(12 * kPeriod, EndOfWatch(detector, 500, {}));
    // A new report of another length: its first tick resets the count.
    EXPECT_EQ(12 * kPeriod, EndOfWatch(detector, 800, {}));
    // A new report that happens to have the old length at its first tick is
    // taken as quiet from the start, and still gets the whole quiet period.
    EXPECT_EQ(11 * kPeriod, EndOfWatch(detector, 800, {}));
}

}  // namespace

// 100,000 short report entries from 2 threads: CReportLog::Write against a
// plain loop that formats the same bytes with snprintf and writes each with
// fputs + fflush under a mutex. Prints entries per second of both and the
// ratio (best of 5 rounds each).
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "report_log.h"

namespace {

constexpr int kThreads = 2;
// The two threads share the 100,000 entries, 50,000 each.
constexpr int kEntries = 100000;

// Starts kThreads threads that each call body(thread, index) for their share. Returns entries per
// second over the wall time from before the threads start to after all have joined. body is shared
// by reference, so both threads call it at once.
template <typename Body>
double Rate(Body body) {
    const auto start = std::chrono::steady_clock::now();
    std::thread threads[kThreads];
    for (int t = 0; t < kThreads; ++t)
        threads[t] = std::thread([&body, t] {
            for (int i = 0; i < kEntries / kThreads; ++i) body(t, i);
        });
    for (auto& thread : threads) thread.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return kEntries / seconds;
}

// Returns 0 when the log cannot be opened, which main reports as a failure.
double Ours(const std::string& path) {
    CReportLog log;
    const std::wstring wide(path.begin(), path.end());
    if (!log.Open(wide.c_str())) return 0;
    const double rate = Rate([&log](int t, int i) {
        log.Write(L"Thread %d writes entry %d of the benchmark.\r\n", t, i);
    });
    log.Close();
    return rate;
}

double Plain(const std::string& path) {
    // "w+b" truncates, so each round starts with an empty file.
    FILE* file = std::fopen(path.c_str(), "w+b");
    if (!file) return 0;
    std::mutex lock;
    const double rate = Rate([&](int t, int i) {
        timeval now{};
        gettimeofday(&now, nullptr);
        tm local{};
        localtime_r(&now.tv_sec, &local);
        char entry[256];
        // Each entry carries its own time stamp: hours to seconds, then milliseconds in four
        // digits, such as [12:03:07:0042] for 42 ms.
        std::snprintf(entry, sizeof entry,
                      "[%02d:%02d:%02d:%04d]\tThread %d writes entry %d of the benchmark.\r\n\n",
                      local.tm_hour, local.tm_min, local.tm_sec,
                      static_cast<int>(now.tv_usec / 1000), t, i);
        // Only the write and flush are under the mutex; formatting runs in parallel.
        std::lock_guard<std::mutex> guard(lock);
        std::fputs(entry, file);
        std::fflush(file);
    });
    std::fclose(file);
    return rate;
}

}  // namespace

int main() {
    const std::string dir = std::filesystem::temp_directory_path().string();
    const std::string ours = dir + "/report_log_bench_ours.txt";
    const std::string plain = dir + "/report_log_bench_plain.txt";
    double bestOurs = 0, bestPlain = 0;
    for (int round = 0; round < 5; ++round) {
        // Best of five: the highest rate of each kind is kept.
        bestOurs = std::max(bestOurs, Ours(ours));
        bestPlain = std::max(bestPlain, Plain(plain));
    }
    const auto size = std::filesystem::file_size(ours);
    // Only the last round's files are compared; equal sizes are taken as both loops having written
    // the same bytes.
    const bool same = size == std::filesystem::file_size(plain);
    std::filesystem::remove(ours);
    std::filesystem::remove(plain);
    if (!same || bestOurs == 0 || bestPlain == 0) {
        std::printf("report_log: the two files differ in size (or could not be written)\n");
        return 1;
    }
    std::printf(
        "report_log: ours %.0f entries/s, snprintf+fputs+fflush %.0f entries/s, ratio %.2f\n",
        bestOurs, bestPlain, bestOurs / bestPlain);
    return 0;
}

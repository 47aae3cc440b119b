// The program killed (SIGKILL) at random moments of whole runs in the lab:
// what it leaves on disk must stay usable. Every report in the temporary
// folder holds whole entries (only the last one may be cut, by the kill);
// the registry file and http.dll are whole; and the next start works: it
// puts a fresh http.dll over a stale one and registers the component whole.
// NETDIAG_KILL_SEED repeats a failed series (the seed is in the failure);
// NETDIAG_CHILD_ADDRESS gives the runs a play address, so that kills also
// fall into the HTTP trace (each run then takes half a minute).
#include <com/registry.h>
#include <component_file.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <thread>

#include "app_fixture.h"
#include "report_entries.h"
#include "whole_run_child.h"

namespace robusttest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using apptest::ReadBytes;
using apptest::ToUtf8;

unsigned Seed(const char* variable) {
    if (const char* text = std::getenv(variable)) return static_cast<unsigned>(std::stoul(text));
    return std::random_device{}();
}

class Kill : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(apptest::LabLogs().empty()) << "this test runs inside lab/run";
        component_ = fs::path(ToUtf8(ComponentPath()));
        module_ = ReadBytes(NETDIAG_MONITOR_MODULE);
        ASSERT_FALSE(module_.empty());
    }

    // One child run; `killAfter` ends it with SIGKILL after that long,
    // counted from the moment a new report appears when `afterReport`.
    Outcome Start(std::optional<std::chrono::milliseconds> killAfter, int* status,
                  bool afterReport = false) {
        *status = 0;
        const fs::path outcome = home_.Root() / ("outcome-" + std::to_string(++runs_));
        const std::size_t reportsBefore = Reports();
        const pid_t pid =
            StartProcess(ChildCommand(), {std::string(kOutcomeVariable) + "=" + outcome.string()},
                         home_.Root() / "children.log");
        EXPECT_GT(pid, 0);
        if (killAfter) {
            const auto give_up = std::chrono::steady_clock::now() + 20s;
            while (afterReport && Reports() == reportsBefore &&
                   std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(*killAfter);
            ::kill(pid, SIGKILL);
        }
        *status = WaitProcess(pid, 150s);
        return ReadOutcome(outcome);
    }

    std::size_t Reports() const {
        std::size_t count = 0;
        for (const auto& file : fs::directory_iterator(home_.Temp()))
            count += file.path().extension() == ".txt" ? 1 : 0;
        return count;
    }

    // What a dead run may leave behind, judged file by file.
    void ExpectFilesWhole() {
        for (const auto& file : fs::directory_iterator(home_.Temp())) {
            if (file.path().extension() != ".txt") continue;
            const reporttest::ParsedReport report = reporttest::ParseReport(ReadBytes(file.path()));
            EXPECT_EQ(report.error, "") << file.path();
        }
        // The registry file reads (a half-written one would be refused).
        HKEY key = nullptr;
        const LONG status = RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID", 0, KEY_READ, &key);
        EXPECT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) << status;
        if (key) RegCloseKey(key);
        // http.dll is the module whole, or absent.
        if (fs::exists(component_)) {
            EXPECT_TRUE(ReadBytes(component_) == module_);
        }
    }

    // A run left alone works as if nothing had happened before it.
    void ExpectWorkingRun() {
        int status = 0;
        const Outcome outcome = Start(std::nullopt, &status);
        ASSERT_EQ(Describe(status), "exit code 0") << ReadBytes(home_.Root() / "children.log");
        ASSERT_EQ(outcome.count("done"), 1u);
        EXPECT_EQ(outcome.at("finished"), "1");
        EXPECT_EQ(outcome.at("boxes"), "");
        // Registered whole while it ran, and nothing of it left afterwards.
        EXPECT_EQ(outcome.at("registered"), component_.string());
        EXPECT_EQ(outcome.at("registeredAfter"), "none");
        EXPECT_EQ(outcome.at("componentLeft"), "0");
        // The report went to the feedback server.
        EXPECT_EQ(outcome.at("localReportKept"), "0");
        EXPECT_TRUE(fs::exists(apptest::LabLogs() / "ftp/feedback/network_detect_report" /
                               (outcome.at("reportName") + ".txt")));
    }

    apptest::TestHome home_;
    fs::path component_;
    std::string module_;
    int runs_ = 0;
};

TEST_F(Kill, WhatADeadRunLeavesIsWholeAndTheNextStartWorks) {
    const unsigned seed = Seed("NETDIAG_KILL_SEED");
    SCOPED_TRACE("NETDIAG_KILL_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);

    // An undisturbed run first, to learn how long one takes.
    const auto start = std::chrono::steady_clock::now();
    ExpectWorkingRun();
    const auto runTime = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);

    const auto deadline = std::chrono::steady_clock::now() + 70s;
    int kills = 0, killRounds = 0;
    for (int round = 1; round <= 40 && std::chrono::steady_clock::now() < deadline; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round % 8 == 0) {
            // A stale http.dll (an older copy cut short) must be replaced.
            std::ofstream(component_, std::ios::binary | std::ios::trunc)
                << module_.substr(0, module_.size() / 3);
            ExpectWorkingRun();
            continue;
        }
        // Kills fall anywhere in a run, in its first tenth of a second (where
        // the component is written and registered), or while the report is
        // being written.
        const int kind = round % 3;
        const auto span = kind == 0 ? 100ms : kind == 1 ? runTime + runTime / 10 : runTime / 6;
        const auto after = std::chrono::milliseconds(
            std::uniform_int_distribution<long>(0, static_cast<long>(span.count()))(random));
        int status = 0;
        Start(after, &status, kind == 2);
        ++killRounds;
        if (WIFSIGNALED(status)) ++kills;
        ExpectFilesWhole();
        if (HasFailure()) break;
    }
    ExpectWorkingRun();
    // Some runs end before their moment comes; most must have been killed.
    EXPECT_GE(kills, killRounds / 2);
    int left = 0, torn = 0;
    for (const auto& file : fs::directory_iterator(home_.Temp())) {
        ++left;
        torn += reporttest::ParseReport(ReadBytes(file.path())).tornTail ? 1 : 0;
    }
    std::cout << kills << " runs killed; " << left << " reports left behind, " << torn
              << " of them with a cut last entry\n";
}

}  // namespace
}  // namespace robusttest

// Whole runs under resource limits: a temporary folder on a full disk, and
// an address space of 512 MiB. Each ends with a clear outcome for the user.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "app_fixture.h"
#include "report_entries.h"
#include "whole_run_child.h"

namespace robusttest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using apptest::ReadBytes;

constexpr char kUploadFailed[] = "上传失败: 上传检测结果失败，请保存检测报告，并联系我们;";

// Idle processes for the time of a run; each is one more entry in the
// report's process list.
class BusyMachine {
public:
    explicit BusyMachine(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::pause();
                ::_exit(0);
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~BusyMachine() {
        for (pid_t pid : pids_) ::kill(pid, SIGKILL);
        for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;

private:
    std::vector<pid_t> pids_;
};

class Limits : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(apptest::LabLogs().empty()) << "these tests run inside lab/run";
    }

    Outcome Run(const std::vector<std::string>& prefix, int* status) {
        const fs::path outcome = home_.Root() / "outcome";
        std::vector<std::string> command = prefix;
        const auto child = ChildCommand();
        command.insert(command.end(), child.begin(), child.end());
        const pid_t pid =
            StartProcess(command, {std::string(kOutcomeVariable) + "=" + outcome.string()},
                         home_.Root() / "child.log");
        EXPECT_GT(pid, 0);
        *status = WaitProcess(pid, 150s);
        return ReadOutcome(outcome);
    }

    fs::path Uploaded(const std::string& reportName) const {
        return apptest::LabLogs() / "ftp/feedback/network_detect_report" / (reportName + ".txt");
    }

    apptest::TestHome home_;
};

// The temporary folder on a small disk that is full, or that has room for
// the first page of the report only. The run finishes; the report keeps the
// whole entries that fitted and stays here; the user is told that it did
// not go out (a part passed off as the report would be worse); the summary
// still lands on the desktop.
TEST_F(Limits, FullTemporaryFolder) {
    for (const std::size_t room : {std::size_t{0}, std::size_t{4096}}) {
        SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
        const fs::path temp = home_.Temp();
        if (::mount("tmpfs", temp.c_str(), "tmpfs", 0, "size=64k") != 0)
            GTEST_SKIP() << "no tmpfs to fill: " << std::strerror(errno);
        {
            std::ofstream fill(temp / "fill", std::ios::binary);
            fill << std::string(64 * 1024 - room, 'x');
        }
        int status = 0;
        Outcome outcome;
        {
            // A busy machine: its process list alone outgrows the page of
            // room, however quiet this machine is.
            const BusyMachine busy(120);
            outcome = Run({}, &status);
        }
        ASSERT_EQ(Describe(status), "exit code 0") << ReadBytes(home_.Root() / "child.log");
        ASSERT_EQ(outcome.count("done"), 1u);
        EXPECT_EQ(outcome.at("finished"), "1");
        EXPECT_EQ(outcome.at("boxes"), kUploadFailed);
        EXPECT_EQ(outcome.at("localReportKept"), "1");
        EXPECT_FALSE(fs::exists(Uploaded(outcome.at("reportName"))));
        EXPECT_EQ(outcome.at("summary5"), "[视频上传]: 连接正常");
        const std::string report = ReadBytes(outcome.at("reportPath"));
        const reporttest::ParsedReport parsed = reporttest::ParseReport(report);
        EXPECT_EQ(parsed.error, "");
        EXPECT_FALSE(parsed.tornTail);
        EXPECT_LE(report.size(), room);
        EXPECT_EQ(parsed.entries.empty(), room == 0);
        ::umount2(temp.c_str(), MNT_DETACH);
    }
}

// 512 MiB of address space is enough for a whole run as usual.
TEST_F(Limits, AddressSpaceOf512MiB) {
    int status = 0;
    const Outcome outcome =
        Run({"/bin/sh", "-c", "ulimit -v 524288 && exec \"$@\"", "sh"}, &status);
    ASSERT_EQ(Describe(status), "exit code 0") << ReadBytes(home_.Root() / "child.log");
    ASSERT_EQ(outcome.count("done"), 1u);
    EXPECT_EQ(outcome.at("finished"), "1");
    EXPECT_EQ(outcome.at("boxes"), "");
    EXPECT_EQ(outcome.at("localReportKept"), "0");
    const reporttest::ParsedReport parsed =
        reporttest::ParseReport(ReadBytes(Uploaded(outcome.at("reportName"))));
    EXPECT_EQ(parsed.error, "");
    ASSERT_GE(parsed.entries.size(), 2u);
    EXPECT_EQ(parsed.entries[parsed.entries.size() - 2].message, "Trace Http Visit Finish.\r\n");
}

}  // namespace
}  // namespace robusttest

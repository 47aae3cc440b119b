// Whole runs under random combinations of the lab's fault switches, each in
// a lab of its own. Whatever the mix, the run finishes; the summary's upload
// and download lines say what the faults did; the report, uploaded or kept,
// reads entry by entry to its closing lines; no thread outlives the run.
// The seed is printed; NETDIAG_FAULT_MIX_SEED repeats a series.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <random>
#include <set>

#include "app_fixture.h"
#include "report_entries.h"
#include "whole_run_child.h"

namespace robusttest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using apptest::ReadBytes;

// The switches a mix is drawn from, with what each does to the run.
enum Effect { kNone, kUpload, kDownload, kFeedbackUnreachable, kFeedbackRefused };
// One lab fault switch and the single effect this test expects from it.
struct Fault {
    const char* name;
    Effect effect;
};
// Each name is passed verbatim to lab/run after --fault; an effect of kNone means the summary's
// upload and download lines stay normal.
constexpr Fault kFaults[] = {
    {"down:v200", kUpload},
    {"noresolve:v300", kUpload},
    {"ftp-login-refused:v400", kUpload},
    {"ftp-upload-refused:v200", kUpload},
    {"ftp-stall:v300", kUpload},
    {"down:upload_web", kDownload},
    {"noresolve:upload_web", kDownload},
    {"http-stall:/up/downflv.php", kDownload},
    {"http-stall:upload_web", kDownload},
    {"http-error:/vup/api/tarn_down_flv.php", kNone},
    {"slow:/vup/api/check_video.php", kNone},
    {"http-stall:/vup/api/check_video.php", kNone},
    {"down:feedback", kFeedbackUnreachable},
    {"ftp-login-refused:feedback", kFeedbackUnreachable},
    {"ftp-upload-refused:feedback", kFeedbackRefused},
    {"ftp-stall:feedback", kFeedbackRefused},
    {"feedback-folder-missing", kNone},
    {"down:ip1", kNone},
    {"down:ip2", kNone},
    {"noresolve:web", kNone},
};

// For example, Line("[视频上传]: ", true) gives "[视频上传]: 连接不正常", and false gives "连接正常" after the
// label.
std::string Line(const char* label, bool anomaly) {
    return std::string(label) + (anomaly ? "连接不正常" : "连接正常");
}

// Five runs in all, each in a fresh home and lab; the first failing run ends the series.
TEST(FaultMix, RunsUnderRandomCombinationsKeepTheirInvariants) {
    // A fixed seed from the environment repeats the same mixes, because every draw below comes
    // from this one generator.
    unsigned seed = std::random_device{}();
    if (const char* text = std::getenv("NETDIAG_FAULT_MIX_SEED")) seed = std::stoul(text);
    std::cout << "NETDIAG_FAULT_MIX_SEED=" << seed << "\n";
    std::mt19937 random(seed);
    const int runs = 5;

    for (int run = 0; run < runs; ++run) {
        std::vector<const Fault*> mix;
        // Draws between two and four faults per run.
        const int count = std::uniform_int_distribution<int>(2, 4)(random);
        std::set<std::size_t> picked;
        // The set discards repeated indices, so the loop keeps drawing until `count` distinct
        // faults are picked; it iterates them in ascending index order.
        while (static_cast<int>(picked.size()) < count)
            picked.insert(
                std::uniform_int_distribution<std::size_t>(0, std::size(kFaults) - 1)(random));
        std::string described;
        std::vector<std::string> command = {NETDIAG_SOURCE_DIR "/lab/run", "--site",
                                            NETDIAG_BINARY_DIR "/site.env"};
        bool upload = false, download = false, unreachable = false, refused = false,
             folderMissing = false;
        // Any one fault of a kind is enough to set its flag; several of the same kind change
        // nothing more.
        for (std::size_t i : picked) {
            const Fault& fault = kFaults[i];
            command.insert(command.end(), {"--fault", fault.name});
            described += std::string(fault.name) + " ";
            upload |= fault.effect == kUpload;
            download |= fault.effect == kDownload;
            unreachable |= fault.effect == kFeedbackUnreachable;
            refused |= fault.effect == kFeedbackRefused;
            folderMissing |= std::string(fault.name) == "feedback-folder-missing";
        }
        // Each failure message names the seed and the mix, so that the run can be repeated.
        SCOPED_TRACE("seed " + std::to_string(seed) + ", faults " + described);
        std::cout << "run " << run + 1 << ": " << described << "\n";

        apptest::TestHome home;
        const fs::path logs = home.Root() / "lab";
        const fs::path outcomePath = home.Root() / "outcome";
        // Everything after "--" is the child command that lab/run starts.
        command.insert(command.end(), {"--logs", logs.string(), "--"});
        const auto child = ChildCommand();
        command.insert(command.end(), child.begin(), child.end());
        // The child's environment carries the outcome file's path and both stall variables set to
        // 3; its output goes to child.log.
        const pid_t pid = StartProcess(command,
                                       {std::string(kOutcomeVariable) + "=" + outcomePath.string(),
                                        "NETDIAG_STALL_SECONDS=3", "NETDIAG_FTP_STALL_SECONDS=3"},
                                       home.Root() / "child.log");
        ASSERT_GT(pid, 0);
        // Waits at most 150 s; the status is then checked as text, with the child's log shown on
        // failure.
        const int status = WaitProcess(pid, 150s);
        const Outcome outcome = ReadOutcome(outcomePath);
        ASSERT_EQ(Describe(status), "exit code 0") << ReadBytes(home.Root() / "child.log");
        // Exactly one "done" entry is needed before the other outcome keys are read with at().
        ASSERT_EQ(outcome.count("done"), 1u);

        EXPECT_EQ(outcome.at("finished"), "1");
        EXPECT_EQ(outcome.at("summary5"), Line("[视频上传]: ", upload));
        EXPECT_EQ(outcome.at("summary6"), Line("[视频下载]: ", download));
        // The thread count after the run must equal the count before it.
        EXPECT_EQ(outcome.at("threadsAfter"), outcome.at("threadsBefore"));

        // Uploaded, or kept here; a refused upload (not an unreachable
        // server) is the one the user is told about.
        const bool kept = unreachable || refused;
        // The report stays local when the feedback server is unreachable or refuses the upload.
        EXPECT_EQ(outcome.at("localReportKept"), kept ? "1" : "0");
        const bool told = refused && !unreachable;
        // An unreachable server outranks a refusal: with both kinds in the mix, no message box is
        // expected.
        EXPECT_EQ(outcome.at("boxes").empty(), !told) << outcome.at("boxes");
        const std::string name = outcome.at("reportName") + ".txt";
        // A kept report is read from its local path. An uploaded one is read from the feedback
        // folder, or straight from the feedback root when feedback-folder-missing is in the mix;
        // the empty path piece adds no subfolder.
        const fs::path report =
            kept ? fs::path(outcome.at("reportPath"))
                 : logs / "ftp/feedback" / (folderMissing ? "" : "network_detect_report") / name;
        const std::string bytes = ReadBytes(report);
        const reporttest::ParsedReport parsed = reporttest::ParseReport(bytes);
        EXPECT_EQ(parsed.error, "") << report;
        EXPECT_FALSE(parsed.tornTail) << report;
        // At least two entries are required, so the second-to-last entry can be checked for the
        // closing "Trace Http Visit Finish." line.
        ASSERT_GE(parsed.entries.size(), 2u) << report;
        EXPECT_EQ(parsed.entries[parsed.entries.size() - 2].message,
                  "Trace Http Visit Finish.\r\n");
        // Stops after the first failing run, so its seed and mix stay at the end of the output.
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace robusttest

// Whole runs without a play address in the lab, pinned exactly: the report
// byte for byte (what varies masked), the requests and commands the site's
// servers received, and the list's and progress bar's states on the way.
#include <diag_dlg.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app_fixture.h"
#include "lab_requests.h"
#include "run_record.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;
using namespace ui::automation;

struct Recorded {
    bool finished = false;
    DialogView view;
    std::wstring report;
    std::string summary;
    std::vector<RecordedState> states;
    HWND list = nullptr;
    HWND progress = nullptr;
};

class Golden : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(LabLogs().empty()) << "these tests run inside lab/run";
        ClearMessageBoxLog();
    }

    // One run without an address, the list and progress bar recorded from
    // the click on.
    Recorded RunRecorded() {
        Recorded run;
        RunApplication([&](HWND dialog) {
            EXPECT_TRUE(WaitForPublicAddress(dialog));
            run.list = FindControl(dialog, IDC_CHECK_LIST);
            run.progress = FindControl(dialog, IDC_PROGRESS);
            RecordStates({run.list, run.progress});
            StartRun(dialog, std::nullopt);
            run.finished = WaitForFinish(dialog);
            run.states = RecordedStates();
            StopRecording();
            run.view = Look(dialog);
        });
        const fs::path uploaded = FeedbackReport(run.view.reportName);
        run.report = FromGbk(
            ReadBytes(fs::exists(uploaded) ? uploaded : fs::path(ToUtf8(run.view.reportPath))));
        run.summary = ReadBytes(home_.Desktop() / (ToUtf8(run.view.reportName) + ".txt"));
        return run;
    }

    TestHome home_;
};

fs::path GoldenFile(const char* name) { return fs::path(NETDIAG_GOLDEN_DIR) / name; }

const RowTexts kEnvironmentRow = {
    {L"已检测0项", L"检测中..."}, {L"共检测1项", L"检测中..."}, {L"共检测1项", L"完成"}};

RowTexts UploadRow(const std::wstring& result) {
    return {{L"已检测0项", L"检测中..."},
            {L"已检测1项", L"检测中..."},
            {L"已检测2项", L"检测中..."},
            {L"共检测3项", L"检测中..."},
            {L"共检测3项", result}};
}

RowTexts DownloadRow(const std::wstring& result) {
    return {{L"已检测0项", L"检测中..."}, {L"已检测1项", L"检测中..."},
            {L"已检测2项", L"检测中..."}, {L"已检测3项", L"检测中..."},
            {L"共检测4项", L"检测中..."}, {L"共检测4项", result}};
}

const std::vector<std::wstring> kThreeRows = {L"检测运行环境", L"检测视频上传", L"检测视频下载"};

// The feedback server's session: log in, its folder, the report in binary.
std::vector<std::string> FeedbackSession(const std::wstring& reportName) {
    return {"USER fstw8ay", "PASS pKdWe41R", "CWD /", "CWD network_detect_report", "PASV", "TYPE I",
            "STOR " + ToUtf8(reportName) + ".txt",
            // The trace follows the report on the same connection.
            "PASV", "STOR " + ToUtf8(reportName) + ".har", "PASV",
            "STOR " + ToUtf8(reportName) + ".html", "QUIT"};
}

TEST_F(Golden, WholeRunWithoutAddress) {
    const Recorded run = RunRecorded();
    ASSERT_TRUE(run.finished);
    ExpectRunStates(run.states, run.list, run.progress, kThreeRows,
                    {kEnvironmentRow, UploadRow(L"正常"), DownloadRow(L"正常")});

    // The report is GBK throughout and reads as the golden one.
    EXPECT_EQ(GbkBytes(run.report), ReadBytes(FeedbackReport(run.view.reportName)));
    ExpectGoldenReport(GoldenFile("report_no_address.txt"),
                       MaskReport(run.report, run.view.reportName));

    // What the upload servers and the feedback server were asked, in order.
    const std::string testFile = ToUtf8(run.view.reportName) + ".txt.exe";
    for (const char* key : {"v200", "v300", "v400"}) {
        EXPECT_EQ(FtpCommands(key),
                  (std::vector<std::string>{"USER rarqtu6ajqt", "PASS Hrawe7", "PASV", "TYPE I",
                                            "STOR " + testFile, "DELE " + testFile, "QUIT"}))
            << key;
    }
    EXPECT_EQ(FtpCommands("feedback"), FeedbackSession(run.view.reportName));

    // The HTTP requests: both forms carry one time and one token, no address.
    const auto requests = SiteRequests();
    ASSERT_EQ(requests.size(), 6u);
    for (std::size_t i : {4u, 5u}) {
        EXPECT_EQ(requests[i].Line(), "upload_web POST " + requests[i].path + " [showurl t token]");
        EXPECT_EQ(FormField(requests[i].body, "showurl"), "");
        EXPECT_EQ(requests[i].body, requests[4].body);
    }
}

TEST_F(Golden, EveryUploadAndDownloadFailing) {
    // v200 refuses connections, v300 log-ins, v400 uploads; the upload web
    // host (check and download interfaces) refuses connections.
    const Recorded run = RunRecorded();
    ASSERT_TRUE(run.finished);
    ExpectRunStates(
        run.states, run.list, run.progress, kThreeRows,
        {kEnvironmentRow, UploadRow(L"连接到服务器时存在异常"), DownloadRow(L"有4项存在异常")});
    ExpectGoldenReport(GoldenFile("report_all_failing.txt"),
                       MaskReport(run.report, run.view.reportName));

    EXPECT_TRUE(FtpCommands("v200").empty());
    // A refused log-in ends the session from the client's side at once.
    EXPECT_EQ(FtpCommands("v300"), (std::vector<std::string>{"USER rarqtu6ajqt", "PASS Hrawe7"}));
    const std::string testFile = ToUtf8(run.view.reportName) + ".txt.exe";
    EXPECT_EQ(FtpCommands("v400"),
              (std::vector<std::string>{"USER rarqtu6ajqt", "PASS Hrawe7", "PASV", "TYPE I",
                                        "STOR " + testFile, "QUIT"}));
    EXPECT_EQ(FtpCommands("feedback"), FeedbackSession(run.view.reportName));
    std::vector<std::string> lines;
    for (const auto& request : SiteRequests()) lines.push_back(request.Line());
    EXPECT_EQ(lines, std::vector<std::string>{"ip1 GET /getip.php?action=getip&ip_url=locaIp"});

    EXPECT_EQ(SummaryLine(run.summary, 4), GbkBytes(L"[视频上传]: 连接不正常"));
    EXPECT_EQ(SummaryLine(run.summary, 5), GbkBytes(L"[视频下载]: 连接不正常"));
}

TEST_F(Golden, PublicAddressNowhereReachesTheSummary) {
    const Recorded run = RunRecorded();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.view.localAddress, L"获取失败");
    EXPECT_EQ(run.view.networkType, L"获取失败");
    EXPECT_EQ(SummaryLine(run.summary, 2), GbkBytes(L"[网络类型]: 获取失败"));
    EXPECT_EQ(SummaryLine(run.summary, 3), GbkBytes(L"[本地地址]: 获取失败"));
    // The report's local machine section carries the same texts.
    const auto entries = ReportEntries(run.report);
    ASSERT_GT(entries.size(), 4u);
    EXPECT_EQ(entries[2].substr(entries[2].find(L'\t') + 1), L"获取失败\r\n\n");
    EXPECT_EQ(entries[3].substr(entries[3].find(L'\t') + 1), L"获取失败\r\n\n");
}

}  // namespace
}  // namespace apptest

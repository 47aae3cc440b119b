// "重新检测": a second run in the same program starts over (list, address,
// report, counts, progress) and leaves the first run's report and summary as
// they were. The lab's name table changes between the runs, so each run
// meets a fault the other does not.
#include <diag_dlg.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app_fixture.h"
#include "run_record.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;
using namespace ui::automation;

// The lab's own hosts file, bound over /etc/hosts in its namespace: written
// in place (same file), so that the next look-up sees the change.
class LabNames {
public:
    LabNames() : path_(LabLogs() / "etc/hosts"), original_(ReadBytes(path_)) {}
    ~LabNames() { Write(original_); }

    // Every name resolves except `host`.
    void Without(const std::string& host) {
        std::istringstream in(original_);
        std::string kept;
        for (std::string line; std::getline(in, line);) {
            const auto tab = line.find_first_of("\t ");
            if (tab != std::string::npos && line.substr(tab + 1) == host) continue;
            kept += line + "\n";
        }
        Write(kept);
    }

private:
    void Write(const std::string& text) {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << text;
    }

    fs::path path_;
    std::string original_;
};

std::string HostOf(const char* key) {
    std::ifstream in(std::getenv("NETDIAG_SITE_ENV"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind(std::string(key) + "=", 0) == 0) return line.substr(line.find('=') + 1);
    return std::string();
}

struct RunResult {
    DialogView view;
    std::string report;  // the bytes the feedback server keeps
    std::string summary;
    bool askedForAddress = false;
};

TEST(SecondRun, StartsOverAndLeavesTheFirstRunAlone) {
    ASSERT_FALSE(LabLogs().empty()) << "this test runs inside lab/run";
    TestHome home;
    LabNames names;
    const std::string uploadWeb = HostOf("UPLOAD_WEB_HOST");
    const std::string v300 = HostOf("V300_HOST");
    ASSERT_FALSE(uploadWeb.empty());
    ASSERT_FALSE(v300.empty());
    const std::wstring address = L"http://www.vidshare.test/v/sample.html";

    RunResult first, second;
    std::string firstReportAfter, firstSummaryAfter;
    std::vector<RecordedState> states;
    HWND list = nullptr, progress = nullptr;
    auto summaryOf = [&](const DialogView& view) {
        return ReadBytes(home.Desktop() / (ToUtf8(view.reportName) + ".txt"));
    };
    RunApplication([&](HWND dialog) {
        EXPECT_TRUE(WaitForPublicAddress(dialog));
        list = FindControl(dialog, IDC_CHECK_LIST);
        progress = FindControl(dialog, IDC_PROGRESS);

        // First run: the upload web host does not resolve, no address.
        names.Without(uploadWeb);
        OnNextModal([&](const ModalInfo& info) {
            first.askedForAddress = info.templateId == 129;
            ClickButton(IDCANCEL)(info);
        });
        ASSERT_TRUE(Click(FindControl(dialog, IDC_START)));
        ASSERT_TRUE(WaitForFinish(dialog));
        first.view = Look(dialog);
        first.report = ReadBytes(FeedbackReport(first.view.reportName));
        first.summary = summaryOf(first.view);

        // Second run: the upload web host is back, v300 is gone, and the
        // user gives a play address.
        names.Without(v300);
        RecordStates({list, progress});
        OnNextModal([&](const ModalInfo& info) {
            second.askedForAddress = info.templateId == 129;
            TypeAndClick(1004, address, IDOK)(info);
        });
        ASSERT_TRUE(Click(FindControl(dialog, IDC_START)));
        // The button still reads "重新检测" until the click is handled.
        ASSERT_TRUE(PumpUntil([&] { return !Enabled(FindControl(dialog, IDC_START)); }, 30s));
        ASSERT_TRUE(WaitForFinish(dialog, 240s));
        states = RecordedStates();
        StopRecording();
        second.view = Look(dialog);
        second.report = ReadBytes(FeedbackReport(second.view.reportName));
        second.summary = summaryOf(second.view);
        firstReportAfter = ReadBytes(FeedbackReport(first.view.reportName));
        firstSummaryAfter = summaryOf(first.view);
    });
    EXPECT_TRUE(MessageBoxLog().empty());

    // Each run asked for an address and kept a report and summary of its own.
    EXPECT_TRUE(first.askedForAddress);
    EXPECT_TRUE(second.askedForAddress);
    EXPECT_NE(first.view.reportName, second.view.reportName);
    ASSERT_FALSE(first.report.empty());
    ASSERT_FALSE(second.report.empty());
    EXPECT_EQ(firstReportAfter, first.report);
    EXPECT_EQ(firstSummaryAfter, first.summary);

    // The first run: only the downloads failed.
    EXPECT_EQ(first.view.rows, (std::vector<std::vector<std::wstring>>{
                                   {L"检测运行环境", L"共检测1项", L"完成"},
                                   {L"检测视频上传", L"共检测3项", L"正常"},
                                   {L"检测视频下载", L"共检测4项", L"有4项存在异常"}}));
    EXPECT_EQ(SummaryLine(first.summary, 4), GbkBytes(L"[视频上传]: 连接正常"));
    EXPECT_EQ(SummaryLine(first.summary, 5), GbkBytes(L"[视频下载]: 连接不正常"));

    // The second: its counts started from nothing, its rows were all new.
    EXPECT_EQ(second.view.rows, (std::vector<std::vector<std::wstring>>{
                                    {L"检测运行环境", L"共检测1项", L"完成"},
                                    {L"检测视频上传", L"共检测3项", L"连接到服务器时存在异常"},
                                    {L"检测视频下载", L"共检测4项", L"正常"},
                                    {L"检测视频观看", L"共检测1项", L"检测完毕"}}));
    EXPECT_EQ(SummaryLine(second.summary, 0), GbkBytes(L"[服务编号]: " + second.view.reportName));
    EXPECT_EQ(SummaryLine(second.summary, 4), GbkBytes(L"[视频上传]: 连接不正常"));
    EXPECT_EQ(SummaryLine(second.summary, 5), GbkBytes(L"[视频下载]: 连接正常"));
    EXPECT_FALSE(second.view.progressVisible);
    EXPECT_EQ(second.view.progress, 100);
    EXPECT_EQ(second.view.button, L"重新检测");

    // Each report holds its own run only.
    const std::wstring firstText = FromGbk(first.report), secondText = FromGbk(second.report);
    auto count = [](const std::wstring& text, const std::wstring& part) {
        int n = 0;
        for (auto at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };
    for (const auto* text : {&firstText, &secondText}) {
        EXPECT_EQ(count(*text, L"Local machine Info\r\n"), 1);
        EXPECT_EQ(count(*text, L"Trace Http Visit Finish.\r\n"), 1);
    }
    EXPECT_EQ(count(firstText, L"Access New Download Interface Return 6.\r\n"), 1);
    EXPECT_EQ(count(firstText, L"Connect To v300 Fail.\r\n"), 0);
    EXPECT_EQ(count(secondText, L"Connect To v300 Fail.\r\n"), 1);
    EXPECT_EQ(count(secondText, L"Access New Download Interface Return 0.\r\n"), 1);
    EXPECT_EQ(count(secondText, L"Check Video Watch Begin.\r\n"), 1);

    // What the user saw during the second run: the list emptied and filled
    // again row by row, the progress bar from 0 to 100.
    ExpectRunStates(
        states, list, progress,
        {L"检测运行环境", L"检测视频上传", L"检测视频下载", L"检测视频观看"},
        {{{L"已检测0项", L"检测中..."}, {L"共检测1项", L"检测中..."}, {L"共检测1项", L"完成"}},
         {{L"已检测0项", L"检测中..."},
          {L"已检测1项", L"检测中..."},
          {L"已检测2项", L"检测中..."},
          {L"共检测3项", L"检测中..."},
          {L"共检测3项", L"连接到服务器时存在异常"}},
         {{L"已检测0项", L"检测中..."},
          {L"已检测1项", L"检测中..."},
          {L"已检测2项", L"检测中..."},
          {L"已检测3项", L"检测中..."},
          {L"共检测4项", L"检测中..."},
          {L"共检测4项", L"正常"}},
         {{L"已检测0项", L"检测中..."},
          {L"共检测1项", L"检测中..."},
          {L"共检测1项", L"检测完毕"}}});
}

}  // namespace
}  // namespace apptest

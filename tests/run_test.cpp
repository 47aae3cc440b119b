// Whole runs in the lab, from the click on "开始检测" to the summary on the
// desktop, each compared with what the lab's servers received.
#include <diag_dlg.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <system_info.h>
#include <text/codepage.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>

#include "app_fixture.h"
#include "file_manager_service.h"
#include "lab_requests.h"
#include "run_record.h"
#include "session_bus.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;
using namespace ui::automation;

constexpr unsigned kBlue = 0x00FF0000;

struct Outcome {
    bool finished = false;
    DialogView view;
    std::wstring report;  // as the feedback server received it, else the local copy
    std::string summaryBytes;
    bool localReportKept = false;
};

class Run : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(LabLogs().empty()) << "these tests run inside lab/run";
        ClearMessageBoxLog();
    }

    // `finished`: called in the dialog's loop once the run has finished.
    Outcome RunOnce(const std::optional<std::wstring>& address,
                    std::chrono::milliseconds timeout = 120s,
                    const std::function<void(const DialogView&)>& finished = nullptr) {
        Outcome outcome;
        RunApplication([&](HWND dialog) {
            EXPECT_TRUE(WaitForPublicAddress(dialog));
            StartRun(dialog, address);
            outcome.finished = WaitForFinish(dialog, timeout);
            outcome.view = Look(dialog);
            if (outcome.finished && finished) finished(outcome.view);
        });
        const fs::path uploaded = FeedbackReport(outcome.view.reportName);
        outcome.localReportKept = fs::exists(fs::path(ToUtf8(outcome.view.reportPath)));
        outcome.report = FromGbk(
            ReadBytes(fs::exists(uploaded) ? uploaded : fs::path(ToUtf8(outcome.view.reportPath))));
        outcome.summaryBytes =
            ReadBytes(home_.Desktop() / (ToUtf8(outcome.view.reportName) + ".txt"));
        return outcome;
    }

    TestHome home_;
};

bool Has(const std::wstring& text, const std::wstring& part) {
    return text.find(part) != std::wstring::npos;
}

// The report's sections, in the order a run writes them.
void ExpectSectionsInOrder(const std::wstring& report, bool withTrace) {
    std::vector<std::wstring> markers = {L"Local machine Info\r\n",
                                         L"Write Local Info End.\r\n",
                                         L"Get Current Running Processes.\r\n",
                                         L"Get Current Running Processes Done.\r\n",
                                         L"\r\nGet Local Machine Network Information.\r\n",
                                         L"Test Upload Begin.\r\n",
                                         L"Test Upload Finish.\r\n",
                                         L"Test Download Beging.\r\n",
                                         L"Check Download Finish.\r\n"};
    if (withTrace) {
        markers.push_back(L"Check Video Watch Begin.\r\n");
        markers.push_back(L"Begin Trace Http Visit:\r\n\r\n");
    }
    markers.push_back(L"Trace Http Visit Finish.\r\n");
    std::size_t at = 0;
    for (const auto& marker : markers) {
        const std::size_t found = report.find(marker, at);
        ASSERT_NE(found, std::wstring::npos) << ToUtf8(marker);
        at = found + marker.size();
    }
    const std::wstring ending =
        L"==================================================================\r\n\r\n\n";
    ASSERT_GE(report.size(), ending.size());
    EXPECT_EQ(report.substr(report.size() - ending.size()), ending);
    // Every entry starts with its time stamp and a TAB.
    EXPECT_TRUE(
        std::regex_search(ToUtf8(report), std::regex(R"(^\[\d\d:\d\d:\d\d:0\d\d\d\]\t=+\r\n\n)")));
}

// The report's text with the time stamps taken out of the entries.
std::wstring WithoutStamps(const std::wstring& report) {
    static const std::wregex stamp(LR"((^|\n)\[\d\d:\d\d:\d\d:0\d\d\d\]\t)");
    return std::regex_replace(report, stamp, L"$1");
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

std::string SummaryLine(const std::string& summary, int index) {
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) start = summary.find("\r\n", start) + 2;
    return summary.substr(start, summary.find("\r\n", start) - start);
}

// What the program asks of the site in one run, in order: the public address
// (at start, before the click), the check interface, both download interfaces
// by GET and then by POST with the form's fields in order.
std::vector<std::string> ExpectedSiteRequests() {
    return {"ip1 GET /getip.php?action=getip&ip_url=locaIp",
            "upload_web GET /vup/api/check_video.php",
            "upload_web GET /vup/api/tarn_down_flv.php",
            "upload_web GET /up/downflv.php",
            "upload_web POST /vup/api/tarn_down_flv.php [showurl t token]",
            "upload_web POST /up/downflv.php [showurl t token]"};
}

std::vector<std::string> Lines(const std::vector<LabRequest>& requests) {
    std::vector<std::string> lines;
    for (const auto& request : requests) lines.push_back(request.Line());
    return lines;
}

bool FtpLogHas(const std::string& key, const std::string& part) {
    for (const auto& line : FtpLog(key))
        if (line.find(part) != std::string::npos) return true;
    return false;
}

TEST_F(Run, WholeRunWithoutAddress) {
    const Outcome run = RunOnce(std::nullopt);
    ASSERT_TRUE(run.finished);

    // The dialog's last state.
    EXPECT_EQ(run.view.rows,
              (std::vector<std::vector<std::wstring>>{{L"检测运行环境", L"共检测1项", L"完成"},
                                                      {L"检测视频上传", L"共检测3项", L"正常"},
                                                      {L"检测视频下载", L"共检测4项", L"正常"}}));
    EXPECT_TRUE(run.view.buttonEnabled);
    EXPECT_FALSE(run.view.progressVisible);
    EXPECT_EQ(run.view.progress, 100);
    EXPECT_EQ(run.view.tip, L"提示：我们会尽快解决您的问题，您可以按照保存在桌面的" +
                                run.view.reportName + L".txt文档中的联系方式联系我们。谢谢反馈");
    EXPECT_EQ(run.view.tipColour, kBlue);
    EXPECT_TRUE(MessageBoxLog().empty());

    // The report reached the feedback server whole, and left this machine.
    ASSERT_TRUE(fs::exists(FeedbackReport(run.view.reportName)));
    EXPECT_FALSE(run.localReportKept);
    ExpectSectionsInOrder(run.report, false);
    EXPECT_FALSE(Has(run.report, L"Check Video Watch Begin."));
    // The local machine section opens the report, one entry per line.
    const std::wstring separator =
        L"==================================================================\r\n";
    EXPECT_EQ(WithoutStamps(run.report).substr(0, 160),
              (separator +
               L"\nLocal machine Info\r\n\n203.0.113.45\r\n\n北京市 联通\r\n\nWrite Local Info "
               L"End.\r\n\n" +
               separator + L"\r\n\nGet Current Running Processes.\r\n\n")
                  .substr(0, 160));

    // Environment: our own executable, the look-ups, the lab's adapter.
    EXPECT_TRUE(Has(run.report, L"/bin/app_test\r\n\n"));
    for (const auto& [host, address] : {std::pair{L"www.vidshare.test", L"127.0.0.10"},
                                        {L"v200.vidshare.test", L"127.0.0.20"},
                                        {L"v300.vidshare.test", L"127.0.0.30"},
                                        {L"v400.vidshare.test", L"127.0.0.40"}}) {
        EXPECT_TRUE(Has(run.report, std::wstring(L"nslookup ") + host +
                                        L"\r\nreturn: \r\nHost:\r\nIP List:" + address + L"|\r\n"))
            << ToUtf8(host);
    }
    EXPECT_TRUE(Has(run.report,
                    L"\r\nIP Address: 192.0.2.10\r\nGateWay: 192.0.2.1\r\nDHCP Server: "
                    L"192.0.2.1\r\nDNS Server: "
                    L"127.0.0.53\r\n\r\n\n"));

    // Upload: each server took the test file under the report's name and
    // gave it back up.
    const std::string testFile = ToUtf8(run.view.reportName) + ".txt.exe";
    for (const char* key : {"v200", "v300", "v400"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(FtpLogHas(key, "STOR " + testFile));
        EXPECT_TRUE(FtpLogHas(key, "DELE " + testFile));
        EXPECT_FALSE(fs::exists(LabLogs() / "ftp" / key / testFile));
    }
    EXPECT_TRUE(Has(run.report, L"Upload Interface Return: 0\r\n"));
    EXPECT_TRUE(Has(run.report, L"Connect To v200 OK.\r\n"));
    EXPECT_TRUE(std::regex_search(ToUtf8(run.report),
                                  std::regex(R"(Upload File To v200 OK\. Time Use: \d+\.)")));
    EXPECT_TRUE(std::regex_search(ToUtf8(run.report),
                                  std::regex(R"(Upload File To v400 OK\.Time Use: \d+\.)")));

    // Download: both interfaces confirmed the token.
    EXPECT_TRUE(
        Has(run.report, L"New Interface Parse Result:\r\nCurl Return: 0.\r\nContent: 校验通过"));
    EXPECT_TRUE(
        Has(run.report, L"Old Interface Parse Result:\r\nCurl Return: 0.\r\nContent: 校验通过"));

    // The site saw exactly the program's requests, each answered.
    const auto requests = SiteRequests();
    EXPECT_EQ(Lines(requests), ExpectedSiteRequests());
    for (const auto& request : requests) EXPECT_EQ(request.status, 200) << request.Line();

    // The summary, byte for byte.
    std::string golden = ReadBytes(fs::path(NETDIAG_GOLDEN_DIR) / "summary_all_normal.txt");
    golden = Replace(golden, "{SERVICE}", GbkBytes(run.view.reportName));
    golden = Replace(golden, "{OS}", GbkBytes(GetOsName().GetString()));
    EXPECT_EQ(run.summaryBytes, golden);
}

TEST_F(Run, AddressWithFormCharactersIsVerifiedByTheSite) {
    const std::wstring address = L"http://www.vidshare.test/v/sample.html?id=7&name=a b+c%20=视频";
    const Outcome run = RunOnce(address, 150s);
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(
        Has(run.report, L"New Interface Parse Result:\r\nCurl Return: 0.\r\nContent: 校验通过"));
    EXPECT_TRUE(
        Has(run.report, L"Old Interface Parse Result:\r\nCurl Return: 0.\r\nContent: 校验通过"));
    ExpectSectionsInOrder(run.report, true);
    const auto requests = SiteRequests();
    ASSERT_EQ(Lines(requests), ExpectedSiteRequests());
    // The address reached the site as the user typed it, in GBK.
    EXPECT_EQ(FormField(requests[4].body, "showurl"), GbkBytes(address));
    EXPECT_EQ(FormField(requests[5].body, "showurl"), GbkBytes(address));
    ASSERT_EQ(run.view.rows.size(), 4u);
    EXPECT_EQ(run.view.rows[3],
              (std::vector<std::wstring>{L"检测视频观看", L"共检测1项", L"检测完毕"}));
}

TEST_F(Run, AllUploadServersDown) {
    const Outcome run = RunOnce(std::nullopt);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.view.rows[1], (std::vector<std::wstring>{L"检测视频上传", L"共检测3项",
                                                           L"连接到服务器时存在异常"}));
    for (const wchar_t* line :
         {L"Connect To v200 Fail.\r\n", L"Connect To v300 Fail.\r\n", L"Connect To V400 Fail.\r\n"})
        EXPECT_TRUE(Has(run.report, line)) << ToUtf8(line);
    EXPECT_EQ(SummaryLine(run.summaryBytes, 4), GbkBytes(L"[视频上传]: 连接不正常"));
    EXPECT_EQ(SummaryLine(run.summaryBytes, 5), GbkBytes(L"[视频下载]: 连接正常"));
}

TEST_F(Run, OnlyV400UploadRefused) {
    const Outcome run = RunOnce(std::nullopt);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.view.rows[1][2], L"1项存在异常.");
    EXPECT_TRUE(Has(run.report, L"Upload File To v400 Fail. ErrorCode: 12003.\r\n\r\n"));
    EXPECT_TRUE(Has(run.report, L"Connect To v400 OK.\r\n"));
}

TEST_F(Run, ConnectionFailureWinsOverUploadFailure) {
    const Outcome run = RunOnce(std::nullopt);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.view.rows[1][2], L"连接到服务器时存在异常");
    EXPECT_TRUE(Has(run.report, L"Connect To v300 Fail.\r\n"));
    EXPECT_TRUE(Has(run.report, L"Upload File To v400 Fail. ErrorCode: "));
    EXPECT_TRUE(Has(run.report, L"Upload File To v200 OK. Time Use: "));
}

TEST_F(Run, UploadWebHostNotResolving) {
    const Outcome run = RunOnce(std::nullopt);
    ASSERT_TRUE(run.finished);
    // The check interface's failure is recorded, not judged.
    EXPECT_TRUE(Has(run.report, L"Upload Interface Return: 6\r\n"));
    EXPECT_EQ(run.view.rows[1][2], L"正常");
    EXPECT_EQ(run.view.rows[2],
              (std::vector<std::wstring>{L"检测视频下载", L"共检测4项", L"有4项存在异常"}));
    EXPECT_EQ(SummaryLine(run.summaryBytes, 4), GbkBytes(L"[视频上传]: 连接正常"));
    EXPECT_EQ(SummaryLine(run.summaryBytes, 5), GbkBytes(L"[视频下载]: 连接不正常"));
}

TEST_F(Run, HttpErrorPageCountsAsSuccess) {
    const Outcome run = RunOnce(std::nullopt);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.view.rows[2][2], L"正常");
    const std::size_t block =
        run.report.find(L"New Interface Parse Result:\r\nCurl Return: 0.\r\nContent: ");
    ASSERT_NE(block, std::wstring::npos);
    EXPECT_NE(run.report.find(L"500", block), std::wstring::npos);
}

TEST_F(Run, StalledTransfersEndWithinTheGuard) {
    const auto start = std::chrono::steady_clock::now();
    const Outcome run = RunOnce(std::nullopt, 90s);
    ASSERT_TRUE(run.finished);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    EXPECT_TRUE(Has(run.report, L"Upload Interface Return: 28\r\n"));
    EXPECT_TRUE(Has(run.report, L"Upload File To v200 Fail. ErrorCode: 12002.\r\n"));
    EXPECT_TRUE(Has(run.report, L"Upload File To v300 OK. Time Use: "));
}

// The names the feedback server was asked to store, in order.
std::vector<std::string> FeedbackStores() {
    std::vector<std::string> stored;
    static const std::regex store("\"line\": \"STOR ([^\"]+)\"");
    for (const auto& line : FtpLog("feedback")) {
        std::smatch match;
        if (std::regex_search(line, match, store)) stored.push_back(match[1]);
    }
    return stored;
}

fs::path Beside(const std::wstring& reportPath, const char* extension) {
    return fs::path(ToUtf8(reportPath)).replace_extension(extension);
}

TEST_F(Run, TraceFollowsTheReportToTheFeedbackServer) {
    const Outcome run = RunOnce(std::nullopt);
    ASSERT_TRUE(run.finished);
    const std::string name = ToUtf8(run.view.reportName);
    EXPECT_EQ(FeedbackStores(),
              (std::vector<std::string>{name + ".txt", name + ".har", name + ".html"}));
    const fs::path folder = FeedbackReport(run.view.reportName).parent_path();
    const std::string har = ReadBytes(folder / (name + ".har"));
    // Without a play address only the checks' own requests are there.
    EXPECT_NE(har.find("\"title\":\"检测\""), std::string::npos);
    EXPECT_NE(har.find("/vup/api/check_video.php"), std::string::npos);
    EXPECT_NE(har.find("/up/downflv.php"), std::string::npos);
    const std::string page = ReadBytes(folder / (name + ".html"));
    EXPECT_NE(page.find("/vup/api/tarn_down_flv.php"), std::string::npos);
    // Gone from here with the report.
    EXPECT_FALSE(run.localReportKept);
    EXPECT_FALSE(fs::exists(Beside(run.view.reportPath, ".har")));
    EXPECT_FALSE(fs::exists(Beside(run.view.reportPath, ".html")));
}

std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST_F(Run, TraceOfThePlayPage) {
    const Outcome run = RunOnce(std::wstring(L"http://www.vidshare.test/v/sample.html"), 150s);
    ASSERT_TRUE(run.finished);
    const std::string name = ToUtf8(run.view.reportName);
    EXPECT_EQ(FeedbackStores(),
              (std::vector<std::string>{name + ".txt", name + ".har", name + ".html"}));
    const fs::path folder = FeedbackReport(run.view.reportName).parent_path();
    const fs::path harPath = folder / (name + ".har");
    const std::string har = ReadBytes(harPath);
    const std::string page = ReadBytes(folder / (name + ".html"));
    // The checks' page and the play page, every hop of the redirect its own
    // entry, one entry per request the web host saw.
    EXPECT_EQ(CountOf(har, "\"pageref\":\"page_1\""), 5u);
    EXPECT_NE(har.find("\"title\":\"http://www.vidshare.test/v/sample.html\""), std::string::npos);
    EXPECT_NE(har.find("\"url\":\"http://www.vidshare.test/go/poster\""), std::string::npos);
    EXPECT_NE(har.find("\"redirectURL\":\"http://www.vidshare.test/go/cdn/poster\""),
              std::string::npos);
    std::size_t webRequests = 0;
    std::ifstream log(LabLogs() / "http.log");
    for (std::string line; std::getline(log, line);) {
        const auto record = nlohmann::json::parse(line, nullptr, false);
        if (!record.is_discarded() && record.contains("method") &&
            record.value("server", "") == "web")
            ++webRequests;
    }
    EXPECT_GT(webRequests, 5u);
    EXPECT_EQ(CountOf(har, "\"url\":\"http://www.vidshare.test/"), webRequests);
    // The site's cookie went back and forth, and shows nowhere.
    EXPECT_GT(CountOf(har, "\"name\":\"Cookie\",\"value\":\"(removed)\""), 0u);
    for (const char* secret : {"vs_uid=", "lab0001"}) {
        EXPECT_EQ(har.find(secret), std::string::npos) << secret;
        EXPECT_EQ(page.find(secret), std::string::npos) << secret;
    }
    // The browser's load events: the page was parsed, then all it asked for
    // ended; the checks' page has none.
    const auto archive = nlohmann::json::parse(har);
    for (const auto& loaded : archive["log"]["pages"]) {
        const auto& timings = loaded["pageTimings"];
        if (loaded["title"] == "检测") {
            EXPECT_EQ(timings["onLoad"], -1);
            continue;
        }
        EXPECT_GE(timings["onContentLoad"].get<double>(), 0.0);
        EXPECT_GE(timings["onLoad"].get<double>(), timings["onContentLoad"].get<double>());
    }
    // A validator of the format accepts it.
    const fs::path modules = fs::path(NETDIAG_SOURCE_DIR) / ".tools/node/node_modules";
    ASSERT_TRUE(fs::exists(modules / "har-validator")) << "run scripts/setup";
    const std::string command = "NODE_PATH='" + modules.string() + "' timeout 60 node '" +
                                NETDIAG_SOURCE_DIR + "/platform/urlmon/tests/validate_har.js' '" +
                                harPath.string() + "' >&2";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(Run, AVideoStillLoadingIsInTheTraceAsItStood) {
    // The video stops half-way: the watch ends after its quiet period while
    // the video is still under way, which is what a support engineer has to
    // see.
    const Outcome run = RunOnce(std::wstring(L"http://www.vidshare.test/v/sample.html"), 150s);
    ASSERT_TRUE(run.finished);
    const std::string name = ToUtf8(run.view.reportName);
    const fs::path folder = FeedbackReport(run.view.reportName).parent_path();
    const auto archive = nlohmann::json::parse(ReadBytes(folder / (name + ".har")));
    const long long videoBytes = std::atoll(std::getenv("NETDIAG_LAB_VIDEO_BYTES"));
    int videos = 0;
    for (const auto& entry : archive["log"]["entries"]) {
        if (entry["request"]["url"] != "http://www.vidshare.test/media/sample.flv") {
            EXPECT_FALSE(entry.contains("_unfinished")) << entry["request"]["url"];
            continue;
        }
        ++videos;
        EXPECT_EQ(entry.value("_unfinished", false), true);
        EXPECT_EQ(entry["response"]["status"], 200);
        EXPECT_EQ(entry["response"]["bodySize"].get<long long>(), videoBytes / 2);
    }
    EXPECT_EQ(videos, 1);
    for (const auto& page : archive["log"]["pages"])
        EXPECT_EQ(page["pageTimings"]["onLoad"], -1) << page["title"];  // never loaded
}

TEST_F(Run, RefusedTraceChangesNothingTheUserSees) {
    const Outcome run = RunOnce(std::nullopt);
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(MessageBoxLog().empty());
    EXPECT_TRUE(fs::exists(FeedbackReport(run.view.reportName)));
    EXPECT_FALSE(run.localReportKept);
    EXPECT_EQ(run.view.tip, L"提示：我们会尽快解决您的问题，您可以按照保存在桌面的" +
                                run.view.reportName + L".txt文档中的联系方式联系我们。谢谢反馈");
    EXPECT_EQ(run.view.tipColour, kBlue);
    EXPECT_EQ(FeedbackStores().size(), 3u);  // both were tried
    const fs::path folder = FeedbackReport(run.view.reportName).parent_path();
    EXPECT_FALSE(fs::exists(folder / (ToUtf8(run.view.reportName) + ".har")));
}

TEST_F(Run, FeedbackServerDown) {
    const Outcome run = RunOnce(std::nullopt);
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(MessageBoxLog().empty());
    EXPECT_TRUE(run.localReportKept);
    EXPECT_TRUE(fs::exists(Beside(run.view.reportPath, ".har")));
    ExpectSectionsInOrder(run.report, false);
    EXPECT_FALSE(run.summaryBytes.empty());
}

TEST_F(Run, FeedbackUploadRefused) {
    fs::create_directories(home_.Root() / "bus");
    shelltest::PrivateSessionBus bus(home_.Root() / "bus");
    ASSERT_FALSE(bus.Address().empty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
    const fs::path shown = home_.Root() / "shown.log";
    shelltest::FileManagerService fileManager(bus.Address(), shown.string());
    ASSERT_TRUE(PumpUntil([&] { return fileManager.Ready(); }, 10s));

    const Outcome run = RunOnce(std::nullopt);
    ASSERT_TRUE(run.finished);
    const auto boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"上传检测结果失败，请保存检测报告，并联系我们");
    EXPECT_EQ(boxes[0].caption, L"上传失败");
    EXPECT_TRUE(run.localReportKept);
    const auto calls = shelltest::ReadLines(shown, 1, 5000);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "file://" + ToUtf8(run.view.reportPath));
    EXPECT_FALSE(run.summaryBytes.empty());
    // The trace stays beside the report the user is shown.
    EXPECT_TRUE(fs::exists(Beside(run.view.reportPath, ".har")));
    EXPECT_TRUE(fs::exists(Beside(run.view.reportPath, ".html")));
}

std::pair<std::wstring, std::wstring> PublicAddressShown() {
    std::pair<std::wstring, std::wstring> shown;
    RunApplication([&](HWND dialog) {
        EXPECT_TRUE(WaitForPublicAddress(dialog));
        shown = {Look(dialog).localAddress, Look(dialog).networkType};
    });
    return shown;
}

TEST_F(Run, PublicAddressFromTheSecondService) {
    const auto shown = PublicAddressShown();
    EXPECT_EQ(shown.first, L"203.0.113.46");
    EXPECT_EQ(shown.second, L"北京市联通");
    EXPECT_EQ(Lines(SiteRequests()), std::vector<std::string>{"ip2 GET /"});
}

TEST_F(Run, PublicAddressNowhere) {
    const auto shown = PublicAddressShown();
    EXPECT_EQ(shown.first, L"获取失败");
    EXPECT_EQ(shown.second, L"获取失败");
}

TEST_F(Run, HostThatDoesNotResolveLeavesNoBlock) {
    const Outcome run = RunOnce(std::nullopt);
    ASSERT_TRUE(run.finished);
    EXPECT_FALSE(Has(run.report, L"nslookup v300.vidshare.test"));
    EXPECT_TRUE(Has(run.report, L"nslookup v200.vidshare.test\r\n"));
    EXPECT_TRUE(Has(run.report, L"nslookup v400.vidshare.test\r\n"));
    EXPECT_EQ(run.view.rows[0],
              (std::vector<std::wstring>{L"检测运行环境", L"共检测1项", L"完成"}));
}

TEST_F(Run, ClosingDuringARunLeavesNoThread) {
    const int threadsBefore = ThreadCount();
    RunApplication([&](HWND dialog) {
        EXPECT_TRUE(WaitForPublicAddress(dialog));
        StartRun(dialog, std::nullopt);
        // The check interface answers slowly: the worker is busy with it.
        EXPECT_TRUE(
            PumpUntil([&] { return Rows(FindControl(dialog, IDC_CHECK_LIST)).size() >= 2; }, 30s));
        Close(dialog);
    });
    EXPECT_EQ(ThreadCount(), threadsBefore);
    EXPECT_FALSE(fs::exists(fs::path(NETDIAG_BINARY_DIR) / "bin/http.dll"));
}

// The play page traced: every request the browser made, as the servers saw
// it, with its response; the redirect hops; the cache files; the frame's
// P3P header and its requests confirmed; the two hosts that cannot be
// reached; then the end of the trace and the report on the feedback server.
// What the server sends for `url` now, fetched by the curl command.
std::string ServerBytes(const std::string& url) {
    std::string bytes;
    FILE* pipe = ::popen(("curl -s '" + url + "'").c_str(), "r");
    if (!pipe) return bytes;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        bytes.append(buffer, n);
    ::pclose(pipe);
    return bytes;
}

TEST_F(Run, TheTraceHoldsEveryExchangeOfThePlayPage) {
    const std::wstring page = L"http://www.vidshare.test/v/sample.html";
    // The traffic passes unchanged: the bodies the browser kept (in the cache
    // files the trace names) are the servers' bytes, the video included.
    int compared = 0;
    const Outcome run = RunOnce(page, 180s, [&](const DialogView& view) {
        const std::string report = ToUtf8(FromGbk(ReadBytes(FeedbackReport(view.reportName))));
        static const std::regex cached("Load (http[^ ]+) From Cache.\r\nCache Path: ([^\r]+)\r\n");
        for (std::sregex_iterator it(report.begin(), report.end(), cached), end; it != end; ++it) {
            const std::string url = (*it)[1], path = (*it)[2];
            if (url.find("/stat/") != std::string::npos) continue;  // answers vary by cookie
            SCOPED_TRACE(url);
            const std::string kept = ReadBytes(path);
            const std::string served = ServerBytes(url);
            EXPECT_FALSE(kept.empty());
            EXPECT_TRUE(kept == served)
                << kept.size() << " bytes kept, " << served.size() << " served";
            ++compared;
        }
    });
    EXPECT_GE(compared, 8);
    ASSERT_TRUE(run.finished);
    ASSERT_TRUE(fs::exists(FeedbackReport(run.view.reportName)));
    ExpectSectionsInOrder(run.report, true);
    const std::wstring trace =
        WithoutStamps(run.report.substr(run.report.find(L"Begin Trace Http Visit:")));

    const std::vector<std::string> seen = BrowserAddresses();
    ASSERT_GE(seen.size(), 13u);
    for (const std::string& address : seen) {
        const std::wstring url(address.begin(), address.end());
        SCOPED_TRACE(address);
        EXPECT_TRUE(Has(trace, L"\r\nRequest URL:" + url + L"\r\n\r\n"));
        EXPECT_TRUE(
            Has(trace, L"\r\nResponse From URL: " + url + L"\r\nResponseHeader: HTTP/1.1 "));
    }
    // Hop by hop, each with the raw headers as the server sent them.
    EXPECT_TRUE(std::regex_search(
        ToUtf8(trace),
        std::regex("\r\nResponse From URL: http://www.vidshare.test/go/poster\r\nResponseHeader: "
                   "HTTP/1.1 302 [^\r]*\r\n(.*\r\n)*\r\nRedirect To: "
                   "http://www.vidshare.test/go/cdn/poster\r\n\r\n")));
    EXPECT_TRUE(Has(trace, L"Redirect To: https://static.vidshare.test/img/poster.png\r\n\r\n"));
    // Cache files where the bodies were kept.
    EXPECT_TRUE(std::regex_search(ToUtf8(trace),
                                  std::regex("Load http://www.vidshare.test/media/sample.flv From "
                                             "Cache.\r\nCache Path: /[^\r]+\r\n")));
    EXPECT_TRUE(Has(
        trace, L"From URL: http://www.vidshare.test/v/frame.html\r\nRecieved P3P Header: CP=\""));
    // The frame has a window of its own: its requests are confirmed.
    EXPECT_TRUE(
        Has(trace, L"\r\nConfirm Request URL: http://www.vidshare.test/v/frame.html\r\n\r\n"));
    EXPECT_TRUE(
        Has(trace, L"\r\nConfirm Request URL: http://www.vidshare.test/static/ad.gif\r\n\r\n"));
    const std::string nowhere = std::getenv("NETDIAG_LAB_NOWHERE_HOST");
    const std::string offline = std::getenv("NETDIAG_LAB_OFFLINE_HOST");
    EXPECT_TRUE(Has(trace, L"\r\nHttp Error Occurs When Request http://" +
                               std::wstring(nowhere.begin(), nowhere.end()) +
                               L"/img/banner.png \r\nHttp Error Code: 12007\r\n\r\n"));
    EXPECT_TRUE(Has(trace, L"\r\nHttp Error Occurs When Request http://" +
                               std::wstring(offline.begin(), offline.end()) +
                               L"/img/banner.png \r\nHttp Error Code: 12029\r\n\r\n"));
    EXPECT_TRUE(Has(trace, L"Trace Http Visit Finish.\r\n"));
    EXPECT_EQ(run.view.rows[3],
              (std::vector<std::wstring>{L"检测视频观看", L"共检测1项", L"检测完毕"}));
}

// A second run in the same program connects the sink anew; the hook stays
// installed from the first and traces the page again.
TEST_F(Run, ASecondRunTracesThePageAgain) {
    const std::wstring page = L"http://www.vidshare.test/v/sample.html";
    std::vector<std::wstring> names;
    RunApplication([&](HWND dialog) {
        EXPECT_TRUE(WaitForPublicAddress(dialog));
        for (int run = 0; run < 2; ++run) {
            StartRun(dialog, page);
            // The run has begun once the button is disabled.
            ASSERT_TRUE(PumpUntil([&] { return !Enabled(FindControl(dialog, IDC_START)); }, 10s));
            ASSERT_TRUE(WaitForFinish(dialog, 180s));
            names.push_back(Look(dialog).reportName);
        }
    });
    ASSERT_EQ(2u, names.size());
    ASSERT_NE(names[0], names[1]);
    for (const auto& name : names) {
        SCOPED_TRACE(ToUtf8(name));
        const std::wstring report = FromGbk(ReadBytes(FeedbackReport(name)));
        ExpectSectionsInOrder(report, true);
        EXPECT_TRUE(Has(report, L"\r\nRequest URL:" + page + L"\r\n\r\n"));
        EXPECT_TRUE(
            Has(report, L"\r\nResponse From URL: " + page + L"\r\nResponseHeader: HTTP/1.1 200"));
    }
}

// Closing while the watch is at `step`: the worker is waited for before the
// monitor goes, no thread is left, and the run never reaches its end (no
// "detect_done": no closing entry, nothing sent to the feedback server).
// `pageLoaded`: the URL-moniker layer then keeps its one network thread for
// the life of the process.
void CloseDuringWatch(const std::function<bool(const std::wstring& report)>& step, bool pageLoaded,
                      std::chrono::milliseconds after = 0ms) {
    const int threadsBefore = ThreadCount();
    std::wstring reportPath, reportName;
    RunApplication([&](HWND dialog) {
        EXPECT_TRUE(WaitForPublicAddress(dialog));
        StartRun(dialog, L"http://www.vidshare.test/v/sample.html");
        CDiagDlg* dlg = DialogOf(dialog);
        EXPECT_TRUE(PumpUntil(
            [&] {
                reportPath = dlg->m_strReportPath.GetString();
                return !reportPath.empty() && step(FromGbk(ReadBytes(ToUtf8(reportPath))));
            },
            120s));
        reportName = dlg->m_strReportName.GetString();
        PumpFor(after);
        Close(dialog);
    });
    EXPECT_EQ(ThreadCount(), threadsBefore + (pageLoaded ? 1 : 0));
    const std::wstring report = FromGbk(ReadBytes(fs::path(ToUtf8(reportPath))));
    EXPECT_FALSE(Has(report, L"Trace Http Visit Finish."));
    EXPECT_FALSE(fs::exists(FeedbackReport(reportName)));
}

TEST_F(Run, ClosingBeforeTheWatchConnects) {
    // The old download interface answers slowly: the worker is in the last
    // check before the watch.
    CloseDuringWatch(
        [](const std::wstring& report) { return Has(report, L"New Interface Parse Result:"); },
        false);
}

TEST_F(Run, ClosingDuringThePageLoad) {
    // The video arrives slowly: the page is still loading.
    CloseDuringWatch(
        [](const std::wstring& report) {
            return Has(report, L"Request URL:http://www.vidshare.test/media/sample.flv");
        },
        true);
}

TEST_F(Run, ClosingDuringTheQuietPeriod) {
    CloseDuringWatch(
        [](const std::wstring& report) { return Has(report, L"Begin Trace Http Visit:"); }, true,
        5s);
}

}  // namespace
}  // namespace apptest

// The dialog's event sink fed by the monitor component itself: each event
// with its arguments packed exactly as the component sends them, and the
// report bytes (code page 936) it leaves.
#include "http_event_sink.h"

#include <gtest/gtest.h>
#include <report_log.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "http_mon.h"

namespace fs = std::filesystem;
using httpmon::HttpMon;

namespace {

// The claim flag of the ConfirmRequest under way, read when its entry is
// stamped: the sink must have set it by then.
const VARIANT_BOOL* g_claimFlag = nullptr;
// The claim flag's value copied at the moment an entry is stamped, so the ConfirmRequest test can
// tell whether the sink claimed before or after writing.
VARIANT_BOOL g_claimSeenAtWrite = 0;

// Installed as the report's time source, so every entry gets the fixed stamp in kStamp: 12:34:56,
// then the milliseconds 7 padded to 0007.
void FixedTime(SYSTEMTIME* now) {
    *now = SYSTEMTIME{};
    now->wHour = 12;
    now->wMinute = 34;
    now->wSecond = 56;
    now->wMilliseconds = 7;
    // Stamping happens as the entry is written, so this copy shows the flag as it stood at that
    // moment.
    if (g_claimFlag) g_claimSeenAtWrite = *g_claimFlag;
}

// Binary mode keeps the CRLF pairs and code page 936 bytes exactly as written, since the expected
// entries are compared byte for byte.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class EventSinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/netdiag-sink-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        report_ = dir_ / "report.txt";
        CReportLog::SetTimeSource(FixedTime);
        ASSERT_TRUE(log_.Open(std::wstring(report_.wstring()).c_str()));
        // The sink writes nothing while m_pLog is null, so the report has to be attached before
        // any event is fired.
        sink_.m_pLog = &log_;

        IHttpMon* mon = nullptr;
        // Kept as the concrete HttpMon so the tests can fire its events directly.
        ASSERT_EQ(S_OK, HttpMon::Create(nullptr, IID_IHttpMon, reinterpret_cast<void**>(&mon)));
        mon_ = static_cast<HttpMon*>(mon);
        IConnectionPointContainer* container = nullptr;
        ASSERT_EQ(S_OK, mon_->QueryInterface(IID_IConnectionPointContainer,
                                             reinterpret_cast<void**>(&container)));
        ASSERT_EQ(S_OK, container->FindConnectionPoint(DIID__IHttpMonEvents, &point_));
        // The container is only needed to find the connection point; point_ holds its own
        // reference.
        container->Release();
        // The sink does no reference counting, so sink_ must stay alive until TearDown unadvises
        // it.
        ASSERT_EQ(S_OK, point_->Advise(&sink_, &cookie_));
    }
    void TearDown() override {
        // Guarded because a failed ASSERT in SetUp can stop before point_ or mon_ is set.
        if (point_) {
            point_->Unadvise(cookie_);
            point_->Release();
        }
        if (mon_) static_cast<IHttpMon*>(mon_)->Release();
        log_.Close();
        CReportLog::SetTimeSource(nullptr);
        // FixedTime must not read a flag that points at a local of a test that has finished.
        g_claimFlag = nullptr;
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing during teardown.
        fs::remove_all(dir_, ignored);
    }

    // Closing first makes sure everything written is on disk before the file is read; each case in
    // the loop reopens the log afterwards.
    std::string Report() {
        log_.Close();
        return ReadBytes(report_);
    }

    fs::path dir_;
    fs::path report_;
    CReportLog log_;
    CHttpEventSink sink_;
    HttpMon* mon_ = nullptr;
    IConnectionPoint* point_ = nullptr;
    DWORD cookie_ = 0;
};

constexpr char kStamp[] = "[12:34:56:0007]\t";

struct EventCase {
    const char* name;
    std::function<void(HttpMon&)> fire;
    std::string entry;  // without the stamp and the trailing LF
};

TEST_F(EventSinkTest, EachTracedEventBecomesItsEntry) {
    const BYTE body[] = {'a', '=', '1'};
    // "视频" in code page 936.
    const std::string video = "\xCA\xD3\xC6\xB5";
    // Each case must leave exactly one entry: the stamp, the text and then a single LF. An absent
    // text shows as NOTHING or NULL POINTER, and sometimes loses the separator that would follow
    // it.
    const EventCase cases[] = {
        {"request",
         [&](HttpMon& m) {
             m.Fire_OnRequest(11, 22, L"http://w.test/视频?a", L"Host: w.test\r\n", L"POST", body,
                              sizeof body);
         },
         "\r\nRequest URL:http://w.test/" + video + "?a\r\n\r\n"},
        {"response",
         [](HttpMon& m) {
             m.Fire_OnResponse(11, 22, L"http://w.test/", 200, L"HTTP/1.1 200 OK\r\nA: b\r\n");
         },
         "\r\nResponse From URL: http://w.test/\r\nResponseHeader: HTTP/1.1 200 OK\r\nA: "
         "b\r\n\r\n"},
        {"response without headers",
         [](HttpMon& m) { m.Fire_OnResponse(11, 22, L"http://w.test/", 200, nullptr); },
         "\r\nResponse From URL: http://w.test/\r\nResponseHeader: NOTHING\r\n"},
        {"redirect",
         [](HttpMon& m) {
             m.Fire_OnRedirect(11, 22, 33, L"http://w.test/old", L"http://w.test/new",
                               L"HTTP/1.1 302 Found\r\n", L"GET /old HTTP/1.1\r\n");
         },
         "\r\nResponse From URL: http://w.test/old\r\nResponseHeader: HTTP/1.1 302 Found\r\n"
         "Redirect To: http://w.test/new\r\n\r\n"},
        {"redirect without texts",
         [](HttpMon& m) {
             m.Fire_OnRedirect(11, 22, 33, L"http://w.test/old", nullptr, nullptr, nullptr);
         },
         "\r\nResponse From URL: http://w.test/old\r\nResponseHeader: NOTHINGRedirect To: "
         "NOTHING\r\n\r\n"},
        {"cache",
         [](HttpMon& m) { m.Fire_OnCacheLoaded(11, 22, L"http://w.test/a.png", L"/c/a.png"); },
         "Load http://w.test/a.png From Cache.\r\nCache Path: /c/a.png\r\n"},
        {"cache without location",
         [](HttpMon& m) { m.Fire_OnCacheLoaded(11, 22, L"http://w.test/a.png", nullptr); },
         "Load http://w.test/a.png From Cache.\r\nCache Path: NULL POINTER\r\n"},
        {"p3p",
         [](HttpMon& m) { m.Fire_OnP3PHeaderRecieved(11, 22, L"http://w.test/", L"CP=\"NOI\""); },
         "From URL: http://w.test/\r\nRecieved P3P Header: CP=\"NOI\"\r\n"},
        {"p3p without header",
         [](HttpMon& m) { m.Fire_OnP3PHeaderRecieved(11, 22, L"http://w.test/", nullptr); },
         "From URL: http://w.test/\r\nRecieved P3P Header: NOTHING\r\n"},
        {"error: the error code, not the result or the container",
         [](HttpMon& m) {
             // Only the last argument, 12029, may appear in the entry.
             m.Fire_OnError(11, 22, L"http://down.test/", static_cast<LONG>(0x800C0007), 12029);
         },
         "\r\nHttp Error Occurs When Request http://down.test/ \r\nHttp Error Code: 12029\r\n\r\n"},
        {"confirm with a null flag",
         [](HttpMon& m) { m.Fire_ConfirmRequest(11, 22, L"http://f.test/", 2, nullptr); },
         "\r\nConfirm Request URL: http://f.test/\r\n\r\n"},
    };
    // Each case expects its entry alone, which holds only if reopening starts the report empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(log_.Open(std::wstring(report_.wstring()).c_str()));
        c.fire(*mon_);
        EXPECT_EQ(std::string(kStamp) + c.entry + "\n", Report());
    }
}

TEST_F(EventSinkTest, ConfirmRequestClaimsBeforeItsEntryIsWritten) {
    // Starts unclaimed; the sink must turn it to VARIANT_TRUE.
    VARIANT_BOOL mine = VARIANT_FALSE;
    g_claimFlag = &mine;
    g_claimSeenAtWrite = VARIANT_FALSE;
    mon_->Fire_ConfirmRequest(11, 22, L"http://f.test/x", 1, &mine);
    EXPECT_EQ(VARIANT_TRUE, mine);
    // If the sink claimed only after writing, FixedTime would have copied VARIANT_FALSE.
    EXPECT_EQ(VARIANT_TRUE, g_claimSeenAtWrite);
    EXPECT_EQ(std::string(kStamp) + "\r\nConfirm Request URL: http://f.test/x\r\n\r\n\n", Report());
}

// These events and an unknown DISPID sent straight to Invoke must each succeed without writing
// anything.
TEST_F(EventSinkTest, OtherEventsLeaveTheReportAlone) {
    const BYTE data[] = {1, 2, 3};
    mon_->Fire_OnDataRecieved(1, 2, L"http://w.test/", data, sizeof data, VARIANT_TRUE);
    mon_->Fire_OnCookieSent(1, 2, L"http://w.test/", L"a=b\r\n");
    mon_->Fire_OnCookieRecieved(1, 2, L"http://w.test/", L"a=b\r\n");
    mon_->Fire_OnMimeTypeAvailable(1, 2, L"http://w.test/", L"text/html");
    mon_->Fire_OnProgress(1, 2, L"http://w.test/", 1, 10, 100);
    mon_->Fire_GetIServiceProviderOnStart(1, 2, L"http://w.test/", 0x1234);
    DISPPARAMS none{};
    EXPECT_EQ(S_OK,
              sink_.Invoke(99, IID_NULL, 0x400, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr));
    EXPECT_EQ("", Report());
}

TEST_F(EventSinkTest, WithoutAReportNothingHappens) {
    // Detaching the report stops the claim as well: the flag stays false and nothing is written.
    sink_.m_pLog = nullptr;
    VARIANT_BOOL mine = VARIANT_FALSE;
    mon_->Fire_OnRequest(1, 2, L"http://w.test/", L"", L"GET", nullptr, 0);
    mon_->Fire_ConfirmRequest(1, 2, L"http://w.test/", 1, &mine);
    EXPECT_EQ(VARIANT_FALSE, mine);
    EXPECT_EQ("", Report());
}

}  // namespace

// The checks' requests on the network trace while a run records it.
#include <gtest/gtest.h>
#include <urlmon/network_log.h>

#include "http_fetch.h"
#include "test_http_server.h"

namespace {

using testsupport::TestHttpReply;
using testsupport::TestHttpServer;

// Each test starts with an empty network log. Afterwards tracing is switched off and the log
// cleared, so no entries carry into other tests.
class HttpFetchTrace : public ::testing::Test {
protected:
    void SetUp() override { netlog::NetworkLog::Get().Clear(); }
    void TearDown() override {
        netlog::NetworkLog::Get().Enable(false);
        netlog::NetworkLog::Get().Clear();
    }
};

// The first Perform runs with the log disabled, so Run records nothing. After Enable(true), both
// the POST and the failed GET to port 1 become entries filed under the checks page, not under the
// page begun for the browser.
TEST_F(HttpFetchTrace, RequestsLandOnTheChecksPageOnlyWhileTracing) {
    TestHttpServer server;
    server.Respond(TestHttpReply::Plain("0"));
    CHttpFetch fetch;
    HttpExchange exchange;
    exchange.url = server.Url("/vup/api/check_video.php");
    exchange.params = "a=1&b=2";
    ASSERT_EQ(fetch.Perform(&exchange, FALSE), CURLE_OK);
    EXPECT_TRUE(netlog::NetworkLog::Get().Empty());

    netlog::NetworkLog& log = netlog::NetworkLog::Get();
    log.Enable(true);
    const std::string play = log.BeginPage("http://www.site.test/play");
    exchange.Reset();
    exchange.params = "showurl=x";
    ASSERT_EQ(fetch.Perform(&exchange, TRUE), CURLE_OK);
    std::string reply;
    EXPECT_NE(fetch.Request("http://127.0.0.1:1/", reply, nullptr, false), CURLE_OK);

    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 2u);
    const std::string checks = log.PageNamed(kChecksPageTitle);
    EXPECT_NE(checks, play);  // not the page the browser is on
    EXPECT_EQ(entries[0].pageId, checks);
    EXPECT_EQ(entries[0].method, "POST");
    // 9 is the length of "showurl=x", and 1 is the length of the reply "0".
    EXPECT_EQ(entries[0].requestBodySize, 9);
    EXPECT_EQ(entries[0].status, 200);
    EXPECT_EQ(entries[0].bodySize, 1);
    EXPECT_EQ(entries[1].pageId, checks);
    EXPECT_TRUE(entries[1].failed);
    EXPECT_EQ(entries[1].failure.curlCode, CURLE_COULDNT_CONNECT);
    // What the server received is what it would have without the trace.
    const auto requests = server.Requests();
    // Only the two Performs reached the server, because the connection to port 1 failed. The
    // traced POST's body arrived unchanged.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].body, "showurl=x");
}

}  // namespace

/*
 * Exercises CHttpFetch against a local TestHttpServer: how Perform and Request build GET targets
 * and POST bodies, whether replies are appended or replaced, how the status is recorded, and which
 * codes come back for unreachable, broken, stalled and cancelled transfers. Each test gets a fresh
 * server and fetch object from the fixture. TearDown lifts any cancellation and puts back the
 * 60-second stall limit, so one test's settings cannot reach the next. A last test, outside the
 * fixture, checks that CurlGlobal hands out one holder and that requests still work after it is
 * destroyed and created again.
 */
#include "http_fetch.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "curl_global.h"
#include "test_http_server.h"
#include "transfer_cancel.h"

namespace {

using testsupport::TestHttpReply;
using testsupport::TestHttpServer;
using namespace std::chrono_literals;

// Members are destroyed in reverse order, so fetch and its curl handle go away before the server
// it talked to.
class HttpFetchTest : public ::testing::Test {
protected:
    // Makes sure libcurl's global state exists before any fixture builds its CHttpFetch; Get
    // creates the holder only on its first call and returns the same one afterwards.
    static void SetUpTestSuite() { CurlGlobal::Get(); }

    // Run refuses to start any transfer while TransfersCancelled() is true, so a cancel left on by
    // one test would turn every later request into CURLE_ABORTED_BY_CALLBACK. The stall limit is
    // reset to the default 60 because StalledServerTimesOut lowers it to 1.
    void TearDown() override {
        CancelAllTransfers(false);
        SetTransferStallSeconds(60);
    }

    TestHttpServer server;
    CHttpFetch fetch;
};

// A port that nothing listens on: bound once by us, then released.
std::uint16_t ClosedPort() {
    // Binding to port 0 lets the kernel choose a free loopback port, and getsockname reads back
    // which one it was. Closing the socket leaves that port without a listener, so a connect to it
    // is refused and gives CURLE_COULDNT_CONNECT.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Request pastes params straight after the url, so "/a.php?x=" and "1" give "/a.php?x=1". Perform
// inserts the "?" itself, so "/c.php" with "x=1" gives "/c.php?x=1", and once Reset has emptied
// params the target is "/c.php" alone.
TEST_F(HttpFetchTest, GetJoinsQueryDifferentlyInPerformAndRequest) {
    server.Respond(TestHttpReply::Plain("ok"));

    // Request concatenates url and params as they are.
    std::string reply = "old";
    // The reply starts as "old" and becomes "ok", which shows that Request replaces the string
    // rather than appending to it.
    EXPECT_EQ(fetch.Request(server.Url("/a.php?x="), reply, "1", false), CURLE_OK);
    EXPECT_EQ(reply, "ok");
    EXPECT_EQ(server.Requests().back().target, "/a.php?x=1");
    EXPECT_EQ(fetch.Request(server.Url("/b.php"), reply, nullptr, false), CURLE_OK);
    EXPECT_EQ(server.Requests().back().target, "/b.php");

    // Perform puts "?" between them, and nothing when there is no query.
    HttpExchange exchange;
    exchange.url = server.Url("/c.php");
    exchange.params = "x=1";
    EXPECT_EQ(fetch.Perform(&exchange, FALSE), CURLE_OK);
    EXPECT_EQ(server.Requests().back().target, "/c.php?x=1");
    exchange.Reset();
    EXPECT_EQ(fetch.Perform(&exchange, FALSE), CURLE_OK);
    EXPECT_EQ(server.Requests().back().target, "/c.php");
    // Every transfer in this test passes false or FALSE for post, so the server must have seen
    // four GETs.
    for (const auto& request : server.Requests()) EXPECT_EQ(request.method, "GET");
}

// The query inside a POST url stays in the request target, and params travel only in the body. A
// null params on Request gives an empty body of length 0.
TEST_F(HttpFetchTest, PostSendsExactlyTheParamsAsBody) {
    server.Respond(TestHttpReply::Plain("posted"));
    HttpExchange exchange;
    exchange.url = server.Url("/form.php?keep=1");
    exchange.params = "a=1&b=2";
    EXPECT_EQ(fetch.Perform(&exchange, TRUE), CURLE_OK);
    EXPECT_EQ(exchange.reply, "posted");

    std::string reply;
    EXPECT_EQ(fetch.Request(server.Url("/r.php"), reply, "showurl=x&t=1", true), CURLE_OK);
    // Without params the body is empty (not read from standard input).
    EXPECT_EQ(fetch.Request(server.Url("/e.php"), reply, nullptr, true), CURLE_OK);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    struct Row {
        const char* target;
        const char* body;
    };
    // Content-Length must equal each body's length, which is 0 for the null-params row. The form
    // content type is the one libcurl adds for CURLOPT_POSTFIELDS.
    constexpr std::array<Row, 3> rows{{
        {"/form.php?keep=1", "a=1&b=2"},
        {"/r.php", "showurl=x&t=1"},
        {"/e.php", ""},
    }};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_EQ(requests[i].target, rows[i].target);
        EXPECT_EQ(requests[i].body, rows[i].body);
        EXPECT_EQ(requests[i].Header("Content-Length"), std::to_string(strlen(rows[i].body)));
        EXPECT_EQ(requests[i].Header("Content-Type"), "application/x-www-form-urlencoded");
    }
}

// The handler counts its calls, so every reply is different. Two Performs on one exchange give
// "reply1|reply2|" because AppendReply appends to exchange->reply. Request moves a fresh
// exchange's reply into its argument, so "previous" is replaced by "reply3|".
TEST_F(HttpFetchTest, PerformAppendsRepliesRequestReplacesThem) {
    int n = 0;
    server.SetHandler([&n](const testsupport::TestHttpRequest&) {
        return TestHttpReply::Plain("reply" + std::to_string(++n) + "|");
    });
    HttpExchange exchange;
    exchange.url = server.Url("/twice");
    EXPECT_EQ(fetch.Perform(&exchange, FALSE), CURLE_OK);
    EXPECT_EQ(fetch.Perform(&exchange, FALSE), CURLE_OK);
    EXPECT_EQ(exchange.reply, "reply1|reply2|");

    std::string reply = "previous";
    EXPECT_EQ(fetch.Request(server.Url("/once"), reply, nullptr, false), CURLE_OK);
    EXPECT_EQ(reply, "reply3|");
}

// libcurl strips the chunk framing before AppendReply sees any data. The second chunk holds a NUL
// and a CRLF, which survive only because the body is appended with an explicit length. A chunked
// reply announces no length, so AppendReply reserves no room in advance.
TEST_F(HttpFetchTest, ChunkedReplyArrivesWithoutFraming) {
    const std::string second("\0binary\r\n", 9);
    server.Respond(TestHttpReply::Chunked({"first,", second, std::string(70000, 'x'), "end"}));
    HttpExchange exchange;
    exchange.url = server.Url("/chunks");
    EXPECT_EQ(fetch.Perform(&exchange, FALSE), CURLE_OK);
    EXPECT_EQ(exchange.reply, "first," + second + std::string(70000, 'x') + "end");
}

// A 404 still counts as a completed transfer, because no option Perform sets makes HTTP error
// codes fail. The code appears only in exchange->status.
TEST_F(HttpFetchTest, StatusIsRecordedAfterEachTransfer) {
    server.Respond(TestHttpReply::Plain("missing", 404, "Not Found"));
    HttpExchange exchange;
    exchange.url = server.Url("/nothing-here");
    EXPECT_EQ(fetch.Perform(&exchange, FALSE), CURLE_OK);  // any status is a completed transfer
    EXPECT_EQ(exchange.status, 404);
    EXPECT_EQ(exchange.reply, "missing");

    // Reset clears reply and params and sets status back to 200, but it keeps url.
    exchange.Reset();
    EXPECT_EQ(exchange.status, 200);
    EXPECT_EQ(exchange.reply, "");
    EXPECT_EQ(exchange.url, server.Url("/nothing-here"));

    // No response at all leaves the status as it was.
    exchange.url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    // Run copies the response code only when libcurl reports one above 0. With no connection there
    // is none, so the status stays at the 200 from Reset.
    EXPECT_EQ(fetch.Perform(&exchange, FALSE), CURLE_COULDNT_CONNECT);
    EXPECT_EQ(exchange.status, 200);
}

// A POST and a GET to the same refused port both fail to connect. Request still replaces "stale"
// with its fresh exchange's empty reply.
TEST_F(HttpFetchTest, UnreachableHostGivesConnectErrorAndEmptyReply) {
    const std::string url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x";
    HttpExchange exchange;
    exchange.url = url;
    EXPECT_EQ(fetch.Perform(&exchange, TRUE), CURLE_COULDNT_CONNECT);
    EXPECT_EQ(exchange.reply, "");
    std::string reply = "stale";
    EXPECT_EQ(fetch.Request(url, reply, "q", false), CURLE_COULDNT_CONNECT);
    EXPECT_EQ(reply, "");
}

// Both Perform and Request return before curl_easy_reset and before any network use. The exchange
// therefore keeps "kept", the Request reply keeps "untouched", and the server records nothing.
TEST_F(HttpFetchTest, EmptyUrlOrMissingRecordGives52WithoutTraffic) {
    HttpExchange exchange;
    exchange.reply = "kept";
    exchange.params = "x=1";
    EXPECT_EQ(fetch.Perform(&exchange, FALSE), CURLE_GOT_NOTHING);
    EXPECT_EQ(fetch.Perform(&exchange, TRUE), CURLE_GOT_NOTHING);
    EXPECT_EQ(exchange.reply, "kept");
    EXPECT_EQ(fetch.Perform(nullptr, FALSE), CURLE_GOT_NOTHING);
    std::string reply = "untouched";
    EXPECT_EQ(fetch.Request("", reply, "x", true), CURLE_GOT_NOTHING);
    EXPECT_EQ(reply, "untouched");
    EXPECT_TRUE(server.Requests().empty());
}

// A server that misbehaves: the code comes from libcurl unchanged, and what
// did arrive is still delivered.
TEST_F(HttpFetchTest, BrokenRepliesKeepWhatArrived) {
    struct Row {
        TestHttpReply reply;
        CURLcode code;
        std::string delivered;
    };
    // A body cut after 4 of its 10 bytes gives CURLE_PARTIAL_FILE and still delivers "0123". A
    // connection closed with no reply gives CURLE_GOT_NOTHING. A 64 KiB header is accepted, so the
    // body comes through.
    const std::array<Row, 3> rows{{
        {TestHttpReply::DropMidBody("0123456789", 4), CURLE_PARTIAL_FILE, "0123"},
        {TestHttpReply::NoReply(), CURLE_GOT_NOTHING, ""},
        {[] {
             auto big = TestHttpReply::Plain("body");
             big.headers.emplace_back("X-Big", std::string(64 * 1024, 'h'));
             return big;
         }(),
         CURLE_OK, "body"},
    }};
    for (const Row& row : rows) {
        server.Respond(row.reply);
        std::string reply;
        EXPECT_EQ(fetch.Request(server.Url("/bad"), reply, nullptr, false), row.code);
        EXPECT_EQ(reply, row.delivered);
    }

    // A header larger than libcurl accepts fails the transfer, nothing more.
    auto huge = TestHttpReply::Plain("body");
    // Only a non-OK result is checked, not a particular code.
    huge.headers.emplace_back("X-Huge", std::string(300 * 1024, 'h'));
    server.Respond(huge);
    std::string reply;
    EXPECT_NE(fetch.Request(server.Url("/huge"), reply, nullptr, false), CURLE_OK);
}

// With the stall limit at 1 second, the options give a limit of 1 byte per second over 1 second.
// Once the server stops sending, the transfer ends with code 28, and "abc", the part that did
// arrive, stays in the reply. The 15-second bound catches a stall limit left at the default 60.
TEST_F(HttpFetchTest, StalledServerTimesOut) {
    SetTransferStallSeconds(1);
    server.Respond(TestHttpReply::Stall("abcdef", 3));
    HttpExchange exchange;
    exchange.url = server.Url("/slow");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fetch.Perform(&exchange, FALSE), CURLE_OPERATION_TIMEDOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    EXPECT_EQ(exchange.reply, "abc");
}

// The canceller waits until the server has seen the request, so the cancel hits a running
// transfer. CheckCancel then returns 1 from libcurl's progress callback, and the transfer ends
// with CURLE_ABORTED_BY_CALLBACK. While the flag is still set, Run returns that code before any
// request is made, so the server's count stays at 1.
TEST_F(HttpFetchTest, CancelAbortsRunningAndNewTransfers) {
    server.Respond(TestHttpReply::Stall());
    std::thread canceller([this] {
        server.WaitForRequests(1, 10s);
        std::this_thread::sleep_for(100ms);
        CancelAllTransfers(true);
    });
    const auto start = std::chrono::steady_clock::now();
    std::string reply;
    EXPECT_EQ(fetch.Request(server.Url("/hang"), reply, nullptr, false), CURLE_ABORTED_BY_CALLBACK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    canceller.join();

    // While cancelled nothing starts; afterwards transfers work again.
    HttpExchange exchange;
    exchange.url = server.Url("/later");
    EXPECT_EQ(fetch.Perform(&exchange, FALSE), CURLE_ABORTED_BY_CALLBACK);
    EXPECT_EQ(server.Requests().size(), 1u);
    // After the flag is lifted, the same exchange goes through normally.
    CancelAllTransfers(false);
    server.Respond(TestHttpReply::Plain("fine"));
    EXPECT_EQ(fetch.Perform(&exchange, FALSE), CURLE_OK);
    EXPECT_EQ(exchange.reply, "fine");
}

}  // namespace

namespace {

// This test has no fixture, so nothing has called Get for it beforehand. Destroy runs
// curl_global_cleanup and deletes the holder, and a second Destroy finds none and returns. The
// next Get runs curl_global_init again through a new holder, and a new CHttpFetch then completes a
// request.
TEST(CurlGlobalTest, OneHolderUntilDestroyed) {
    CurlGlobal* first = CurlGlobal::Get();
    EXPECT_EQ(CurlGlobal::Get(), first);
    CurlGlobal::Destroy();
    CurlGlobal::Destroy();  // harmless without a holder
    // Requests work again once the holder is back.
    CurlGlobal::Get();
    TestHttpServer server;
    server.Respond(TestHttpReply::Plain("again"));
    CHttpFetch fetch;
    std::string reply;
    EXPECT_EQ(fetch.Request(server.Url("/"), reply, nullptr, false), CURLE_OK);
    EXPECT_EQ(reply, "again");
}

}  // namespace

// Every hop of the built-in protocol is an entry of the network log: the
// network thread against a local server, without a binding on top.
#include <gtest/gtest.h>
#include <urlmon/in_flight.h>
#include <urlmon/network_log.h>

#include <chrono>
#include <thread>

#include "test_http_server.h"
#include "transfer.h"

namespace {

using testsupport::TestHttpReply;
using testsupport::TestHttpRequest;
using testsupport::TestHttpServer;

// Waits (with a deadline) until the log holds `count` entries.
bool WaitForEntries(std::size_t count) {
    // Polls every 10 ms and returns false once 20 seconds pass with fewer entries; it can return
    // with more than count, so callers check the exact size themselves.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (netlog::NetworkLog::Get().Entries().size() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Fills a transfer with the URL and extra header lines and hands it to urlmon::StartTransfer; the
// caller keeps the returned pointer to read the transfer's state later.
std::shared_ptr<urlmon::Transfer> Start(const std::string& url,
                                        std::vector<std::string> headers = {}) {
    auto transfer = std::make_shared<urlmon::Transfer>();
    transfer->url = url;
    transfer->extraHeaders = std::move(headers);
    urlmon::StartTransfer(transfer);
    return transfer;
}

class HopLog : public ::testing::Test {
protected:
    // NetworkLog::Get() is one log for the whole process, so each test starts with it cleared and
    // on, and TearDown leaves it off and cleared for the next test.
    void SetUp() override {
        netlog::NetworkLog::Get().Clear();
        netlog::NetworkLog::Get().Enable(true);
    }
    void TearDown() override {
        netlog::NetworkLog::Get().Enable(false);
        netlog::NetworkLog::Get().Clear();
    }
};

TEST_F(HopLog, EachRedirectHopIsAnEntryOfItsOwn) {
    TestHttpServer server;
    // Both hops answer 302 with a relative Location and set a cookie; the end answers with a
    // 10-byte HTML body, the bodySize expected below.
    server.SetHandler([](const TestHttpRequest& request) {
        if (request.target == "/hop1" || request.target == "/hop2") {
            TestHttpReply reply = TestHttpReply::Plain("", 302, "Found");
            reply.headers = {{"Location", request.target == "/hop1" ? "/hop2" : "/end"},
                             {"Set-Cookie", "sid=s3cr3t"}};
            return reply;
        }
        TestHttpReply reply = TestHttpReply::Plain("<p>end</p>");
        reply.headers = {{"Content-Type", "text/html"}};
        return reply;
    });
    // BeginPage returns the page id that every hop's entry must carry.
    const std::string page = netlog::NetworkLog::Get().BeginPage(server.Url("/hop1"));
    // Every hop must report this Referer URL as its document, although only the first request was
    // given it.
    auto transfer = Start(server.Url("/hop1"), {"Referer: " + server.Url("/frame.html")});
    ASSERT_TRUE(WaitForEntries(3));
    const auto entries = netlog::NetworkLog::Get().Entries();
    ASSERT_EQ(entries.size(), 3u);
    const char* const targets[] = {"/hop1", "/hop2", "/end"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].url, server.Url(targets[i]));
        EXPECT_EQ(entries[i].pageId, page);
        EXPECT_EQ(entries[i].document, server.Url("/frame.html"));
        EXPECT_EQ(entries[i].serverPort, server.Port());
        EXPECT_FALSE(entries[i].failed);
        EXPECT_GE(entries[i].phases.wait, 0);
    }
    EXPECT_EQ(entries[0].status, 302);
    EXPECT_EQ(entries[0].redirectUrl, server.Url("/hop2"));
    EXPECT_EQ(entries[1].redirectUrl, server.Url("/end"));
    EXPECT_EQ(entries[2].status, 200);
    EXPECT_EQ(entries[2].mimeType, "text/html");
    EXPECT_EQ(entries[2].bodySize, 10);
    // The second hop sends the cookie the first one set.
    bool cookieSent = false;
    for (const auto& [name, value] : entries[1].requestHeaders)
        cookieSent |= name == "Cookie" && value == "sid=s3cr3t";
    EXPECT_TRUE(cookieSent);
}

TEST_F(HopLog, FailuresCarryTheLayersResult) {
    // Names under .invalid never resolve, so the transfer fails in name lookup.
    auto transfer = Start("http://no-such-host.invalid/x.js");
    ASSERT_TRUE(WaitForEntries(1));
    const netlog::Entry entry = netlog::NetworkLog::Get().Entries()[0];
    EXPECT_TRUE(entry.failed);
    EXPECT_EQ(entry.status, 0);
    EXPECT_EQ(entry.failure.result, static_cast<long>(INET_E_RESOURCE_NOT_FOUND));
    EXPECT_EQ(entry.failure.wininet, 12007u);  // the name was not resolved
    EXPECT_EQ(entry.url, "http://no-such-host.invalid/x.js");
}

TEST_F(HopLog, TransfersUnderWayAreLoggedAsTheyStandAndOnlyOnce) {
    auto server = std::make_unique<TestHttpServer>();
    server->SetHandler([](const TestHttpRequest& request) {
        // Half the body, then nothing; or not even a head.
        return request.target == "/half" ? TestHttpReply::Stall(std::string(1000, 'v'), 400)
                                         : TestHttpReply::Stall();
    });
    // The loop waits until /half has received its 400 body bytes and the server has seen both
    // requests, so both transfers are under way, in different states, when logged.
    auto half = Start(server->Url("/half"));
    auto waiting = Start(server->Url("/waiting"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((half->bodyBytes < 400 || server->Requests().size() < 2) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(half->bodyBytes, 400u);

    // Logs each transfer still open as it stands at this moment.
    urlmon::LogTransfersInFlight();
    auto entries = netlog::NetworkLog::Get().Entries();
    ASSERT_EQ(entries.size(), 2u);
    // The two entries can appear in either order, so they are put in the order of the URL checks
    // below.
    if (entries[0].url != server->Url("/half")) std::swap(entries[0], entries[1]);
    for (const netlog::Entry& entry : entries) {
        EXPECT_TRUE(entry.unfinished) << entry.url;
        EXPECT_FALSE(entry.failed) << entry.url;
    }
    EXPECT_EQ(entries[0].status, 200);
    EXPECT_EQ(entries[0].bodySize, 400);
    EXPECT_EQ(entries[1].url, server->Url("/waiting"));
    EXPECT_EQ(entries[1].status, 0);
    EXPECT_GT(entries[1].phases.wait, 0);  // still waiting for its reply

    // Their ends (the server goes away) are not logged a second time.
    server.reset();
    // Each transfer is waited for under its own mutex until finished, within the deadline set
    // before logging; after that the log must still hold the same two entries.
    for (const auto& transfer : {half, waiting}) {
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(transfer->mutex);
                if (transfer->finished) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::lock_guard lock(transfer->mutex);
        EXPECT_TRUE(transfer->finished);
    }
    EXPECT_EQ(netlog::NetworkLog::Get().Entries().size(), 2u);
}

TEST_F(HopLog, NothingWhileTheLogIsOff) {
    // Turned off after SetUp enabled it, so the transfer below runs with the log off.
    netlog::NetworkLog::Get().Enable(false);
    TestHttpServer server;
    auto transfer = Start(server.Url("/"));
    ASSERT_TRUE(server.WaitForRequests(1, std::chrono::seconds(20)));
    // The pause gives the finished transfer time to reach the log had it been on; Empty then shows
    // nothing was added.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(netlog::NetworkLog::Get().Empty());
}

}  // namespace

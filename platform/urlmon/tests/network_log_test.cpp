/*
 * Tests the recording side of the network log: PhasesFromCumulative turning cumulative marks in
 * microseconds into HAR phases in milliseconds, ParseHead splitting a raw message head, the
 * NetworkLog's switch, pages, load events and entry cap, and netlog::CurlRecorder capturing real
 * libcurl exchanges against local servers. A recorder is attached to an easy handle before the
 * transfer, and Finish is called afterwards with the handle and the transfer's CURLcode to give
 * the Entry the tests check. Free loopback ports come from binding port 0, and the TLS case runs
 * openssl s_server as a child process.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <urlmon/har_writer.h>
#include <urlmon/network_log.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "test_http_server.h"

using netlog::CumulativeTimes;
using netlog::Entry;
using netlog::PhasesFromCumulative;
using testsupport::TestHttpReply;
using testsupport::TestHttpRequest;
using testsupport::TestHttpServer;

namespace {

// One row of the phase table: its name, the marks in microseconds, and the expected phases in
// milliseconds, with -1 where a phase does not apply.
struct PhaseCase {
    const char* what;
    CumulativeTimes times;  // microseconds
    double blocked, dns, connect, ssl, send, wait, receive;
};

// Each phase is the difference of two marks divided by 1000. In plain http, connect is 3000 − 1000
// µs = 2 ms, send 3500 − 3000 = 0.5, wait 10500 − 3500 = 7 and receive 12000 − 10500 = 1.5. With
// tls, connect runs to appConnect, 8000 − 1000 = 7, and ssl is the part after the TCP connect,
// 8000 − 3000 = 5; blocked is queued, 2 ms. On a reused connection blocked, dns, connect and ssl
// are all -1, with or without tls.
TEST(PhasesFromCumulative, DifferencesOfTheMarks) {
    // queued, nameLookup, connect, appConnect, preTransfer, startTransfer, total, reused, tls,
    // failed
    const std::array<PhaseCase, 10> cases{{
        {"plain http",
         {-1, 1000, 3000, 0, 3500, 10500, 12000, false, false, false},
         -1,
         1,
         2,
         -1,
         0.5,
         7,
         1.5},
        {"tls: connect holds the handshake",
         {2000, 1000, 3000, 8000, 8200, 9000, 9000, false, true, false},
         2,
         1,
         7,
         5,
         0.2,
         0.8,
         0},
        {"reused connection",
         {-1, 10, 20, 0, 300, 5300, 6300, true, false, false},
         -1,
         -1,
         -1,
         -1,
         0.3,
         5,
         1},
        {"reused tls connection",
         {-1, 10, 20, 30, 300, 5300, 6300, true, true, false},
         -1,
         -1,
         -1,
         -1,
         0.3,
         5,
         1},
        {"name not found", {-1, 0, 0, 0, 0, 0, 4000, false, false, true}, -1, 4, -1, -1, 0, 0, 0},
        {"connection refused",
         {-1, 500, 0, 0, 0, 0, 900, false, false, true},
         -1,
         0.5,
         0.4,
         -1,
         0,
         0,
         0},
        {"tls handshake failed",
         {-1, 500, 900, 0, 0, 0, 3900, false, true, true},
         -1,
         0.5,
         3.4,
         3,
         0,
         0,
         0},
        {"no first byte",
         {-1, 100, 200, 0, 250, 0, 60250, false, false, true},
         -1,
         0.1,
         0.1,
         -1,
         0.05,
         60,
         0},
        {"body cut off",
         {-1, 100, 200, 0, 250, 1250, 3250, false, false, true},
         -1,
         0.1,
         0.1,
         -1,
         0.05,
         1,
         2},
        {"marks out of order are clamped",
         {-1, 3000, 2000, 0, 2500, 2400, 5000, false, false, false},
         -1,
         3,
         0,
         -1,
         0,
         0,
         2},
    }};
    // On failure the last phase begun runs to total: no name gives dns 4000 µs = 4 ms, a refused
    // connection connect 900 − 500 = 0.4, a failed handshake connect 3.4 and ssl 3, no first byte
    // wait 60250 − 250 = 60, a cut body receive 3250 − 1250 = 2. Marks that go backwards give 0,
    // never negative: in the last row connect and wait are 0, and receive runs from the largest
    // earlier mark, 3000, to 5000.
    for (const PhaseCase& c : cases) {
        SCOPED_TRACE(c.what);
        const netlog::Phases p = PhasesFromCumulative(c.times);
        EXPECT_DOUBLE_EQ(p.blocked, c.blocked);
        EXPECT_DOUBLE_EQ(p.dns, c.dns);
        EXPECT_DOUBLE_EQ(p.connect, c.connect);
        EXPECT_DOUBLE_EQ(p.ssl, c.ssl);
        EXPECT_DOUBLE_EQ(p.send, c.send);
        EXPECT_DOUBLE_EQ(p.wait, c.wait);
        EXPECT_DOUBLE_EQ(p.receive, c.receive);
    }
}

// The expectations show a line starting with a tab joined to the header before it with one space,
// a line with no colon kept as a name with an empty value, an empty value kept, and parsing
// stopping at the blank line, so the "body:" text after it is no header.
TEST(ParseHead, LinesFoldsAndOddities) {
    const auto [first, headers] = netlog::ParseHead(
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nX-Long: one\r\n\ttwo\r\nno-colon\r\n"
        "Empty:\r\n\r\nbody: not a header\r\n");
    EXPECT_EQ(first, "HTTP/1.1 200 OK");
    ASSERT_EQ(headers.size(), 4u);
    EXPECT_EQ(headers[0], (netlog::Header{"Content-Type", "text/html"}));
    EXPECT_EQ(headers[1], (netlog::Header{"X-Long", "one two"}));
    EXPECT_EQ(headers[2], (netlog::Header{"no-colon", ""}));
    EXPECT_EQ(headers[3], (netlog::Header{"Empty", ""}));
}

// A log built directly starts off: the first Add is dropped and nothing remains of it after
// Enable.
TEST(NetworkLog, OffUntilTurnedOnAndEntriesFindTheirPage) {
    netlog::NetworkLog log;
    Entry early;
    early.url = "http://a.test/";
    log.Add(early);
    EXPECT_TRUE(log.Empty());

    log.Enable(true);
    // PageNamed makes the page with this title on first call and returns the same id on later
    // calls.
    const std::string checks = log.PageNamed("检测");
    const std::string page = log.BeginPage("http://a.test/play", 5000);
    EXPECT_NE(checks, page);
    EXPECT_EQ(log.PageNamed("检测"), checks);  // found, not begun again

    Entry mine;
    // An entry with no pageId joins the page begun last, even with a start of 4000 before that
    // page's 5000, and the page's start moves back to 4000, as pages[1] shows; an entry with a
    // pageId keeps it.
    mine.startedMs = 4000;  // before the navigation was noted
    log.Add(mine);
    Entry check;
    check.pageId = checks;
    log.Add(check);
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].pageId, page);
    EXPECT_EQ(entries[1].pageId, checks);
    const auto pages = log.Pages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1].startedMs, 4000);
}

TEST(NetworkLog, LoadEventsOfTheCurrentPageKeepTheirFirstTime) {
    using Event = netlog::NetworkLog::PageEvent;
    netlog::NetworkLog log;
    log.MarkCurrentPage(Event::kLoaded, 100);  // no page yet: nothing to mark
    const std::string checks = log.PageNamed("检测");
    log.BeginPage("http://a.test/play", 4000);
    log.MarkCurrentPage(Event::kContentLoaded, 4350);
    log.MarkCurrentPage(Event::kLoaded, 4900);
    log.MarkCurrentPage(Event::kLoaded, 7000);  // a later idle moment of the same page
    log.MarkCurrentPage(Event::kContentLoaded, 3000);
    // Times are kept relative to the page's start of 4000: 4350 gives 350 and 4900 gives 900. The
    // later kLoaded at 7000 and the kContentLoaded at 3000 come after a first time was kept and
    // change nothing. The page from PageNamed is not the current one and keeps -1 for both.
    const auto pages = log.Pages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].id, checks);
    EXPECT_EQ(pages[0].onContentLoadMs, -1);
    EXPECT_EQ(pages[0].onLoadMs, -1);
    EXPECT_EQ(pages[1].onContentLoadMs, 350);
    EXPECT_EQ(pages[1].onLoadMs, 900);
}

TEST(NetworkLog, FullLogCountsWhatItDrops) {
    netlog::NetworkLog log;
    log.Enable(true);
    Entry entry;
    entry.url = "http://a.test/poll";
    // Three adds beyond kMaxEntries are not kept but counted; WriteHar reports the count in the
    // archive's comment, and Clear resets it to 0.
    for (std::size_t i = 0; i < netlog::kMaxEntries + 3; ++i) log.Add(entry);
    EXPECT_EQ(log.Entries().size(), netlog::kMaxEntries);
    EXPECT_EQ(log.Dropped(), 3u);
    const std::string har = netlog::WriteHar(log);
    EXPECT_NE(har.find("\"comment\":\"3 more requests were not recorded (log full)\""),
              std::string::npos);
    log.Clear();
    EXPECT_EQ(log.Dropped(), 0u);
}

// One transfer through a recorder, on its own easy handle or a given one.
Entry Transfer(CURL* handle, const std::string& url, CURLcode* result = nullptr) {
    // Sets the URL, a 20-second limit and no certificate checks, so the test's self-made
    // certificate is accepted. The write callback returns size * count, which libcurl takes as all
    // bytes consumed, so the body is dropped without ending the transfer. Attach comes before
    // perform so the recorder sees the whole exchange, and Finish gets the transfer's code; result
    // receives it too when given.
    netlog::CurlRecorder recorder;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(
        handle, CURLOPT_WRITEFUNCTION,
        +[](char*, size_t size, size_t count, void*) { return size * count; });
    recorder.Attach(handle);
    const CURLcode code = curl_easy_perform(handle);
    if (result) *result = code;
    return recorder.Finish(handle, code);
}

// A fresh easy handle per call, so no connection carries over from one call to the next; it is
// cleaned up after Finish.
Entry Transfer(const std::string& url, CURLcode* result = nullptr) {
    CURL* handle = curl_easy_init();
    Entry entry = Transfer(handle, url, result);
    curl_easy_cleanup(handle);
    return entry;
}

TEST(CurlRecorder, FactsOfARealExchange) {
    TestHttpServer server;
    server.SetHandler([](const TestHttpRequest& request) {
        if (request.target == "/slow-head") {
            // The 400 ms pause comes before the head, so it must show in wait (at least 380) and
            // not in receive (under 200).
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            TestHttpReply reply = TestHttpReply::Plain("<p>late</p>");
            reply.headers = {{"Content-Type", "text/html; charset=utf-8"},
                             {"Set-Cookie", "sid=s3cr3t"}};
            return reply;
        }
        if (request.target == "/slow-body")
            return TestHttpReply::Chunked(std::vector<std::string>(80, std::string(100, 'x')));
        if (request.target == "/hop1" || request.target == "/hop2") {
            TestHttpReply reply = TestHttpReply::Plain("", 302, "Found");
            reply.headers = {{"Location", request.target == "/hop1" ? "/hop2" : "/end"}};
            return reply;
        }
        return TestHttpReply::Plain("end");
    });

    const Entry late = Transfer(server.Url("/slow-head"));
    EXPECT_EQ(late.status, 200);
    EXPECT_EQ(late.statusText, "OK");
    EXPECT_EQ(late.httpVersion, "HTTP/1.1");
    EXPECT_EQ(late.method, "GET");
    EXPECT_EQ(late.mimeType, "text/html; charset=utf-8");
    EXPECT_EQ(late.bodySize, 11);
    EXPECT_EQ(late.serverIp, "127.0.0.1");
    EXPECT_EQ(late.serverPort, server.Port());
    EXPECT_FALSE(late.connection.empty());
    EXPECT_FALSE(late.failed);
    EXPECT_GE(late.phases.wait, 380);
    EXPECT_LT(late.phases.receive, 200);
    EXPECT_GE(late.phases.dns, 0);
    EXPECT_GE(late.phases.connect, 0);
    EXPECT_EQ(late.phases.ssl, -1);
    bool sentHost = false;
    for (const auto& [name, value] : late.requestHeaders) sentHost |= name == "Host";
    EXPECT_TRUE(sentHost);
    EXPECT_GT(late.requestHeadersSize, 20);
    ASSERT_FALSE(late.responseHeaders.empty());
    // The recorder keeps Set-Cookie with its value as sent.
    EXPECT_EQ(late.responseHeaders[1], (netlog::Header{"Set-Cookie", "sid=s3cr3t"}));
    EXPECT_GT(late.responseHeadersSize, 40);
    // The start time must lie within the last 10 seconds and not after now.
    const std::int64_t now = netlog::NowMs();
    EXPECT_LE(late.startedMs, now);
    EXPECT_GT(late.startedMs, now - 10000);

    const Entry slow = Transfer(server.Url("/slow-body"));
    EXPECT_EQ(slow.bodySize, 8000);
    EXPECT_GE(slow.phases.receive, 300);  // 80 pieces, 5 ms apart
    EXPECT_LT(slow.phases.wait, 300);

    // Hop by hop, as the layer follows redirects: each hop its own entry.
    std::vector<Entry> hops;
    // Redirects are followed by hand, at most 5 hops, stopping when redirectUrl comes back empty:
    // /hop1, /hop2 and /end give 3 entries.
    std::string next = server.Url("/hop1");
    for (int i = 0; i < 5 && !next.empty(); ++i) {
        hops.push_back(Transfer(next));
        next = hops.back().redirectUrl;
    }
    ASSERT_EQ(hops.size(), 3u);
    EXPECT_EQ(hops[0].status, 302);
    EXPECT_EQ(hops[0].redirectUrl, server.Url("/hop2"));
    EXPECT_EQ(hops[1].redirectUrl, server.Url("/end"));
    EXPECT_EQ(hops[2].status, 200);
    EXPECT_TRUE(hops[2].redirectUrl.empty());
}

TEST(CurlRecorder, FailedTransfersHaveNoResponse) {
    // A port nobody listens on: bind one, note it, close it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Binding port 0 lets the system pick a free port, which getsockname reads back; once the
    // socket is closed nothing listens there, so the connection is refused.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);

    CURLcode code = CURLE_OK;
    const Entry refused =
        Transfer("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/", &code);
    EXPECT_EQ(code, CURLE_COULDNT_CONNECT);
    EXPECT_TRUE(refused.failed);
    EXPECT_EQ(refused.failure.curlCode, CURLE_COULDNT_CONNECT);
    EXPECT_FALSE(refused.failure.message.empty());
    EXPECT_EQ(refused.status, 0);
    EXPECT_EQ(refused.bodySize, -1);
    // The connect attempt took time, and wait stays 0 since no request was sent.
    EXPECT_GE(refused.phases.connect, 0);
    EXPECT_EQ(refused.phases.wait, 0);

    const Entry unknown = Transfer("http://no-such-host.invalid/", &code);
    EXPECT_EQ(code, CURLE_COULDNT_RESOLVE_HOST);
    EXPECT_TRUE(unknown.failed);
    EXPECT_GE(unknown.phases.dns, 0);
    EXPECT_EQ(unknown.phases.connect, -1);
    EXPECT_EQ(unknown.phases.ssl, -1);

    TestHttpServer server;
    // The server sends the head and then drops the connection in the middle of the body.
    server.Respond(TestHttpReply::DropMidBody(std::string(1000, 'y'), 10));
    const Entry cut = Transfer(server.Url("/"), &code);
    EXPECT_NE(code, CURLE_OK);
    EXPECT_TRUE(cut.failed);
    EXPECT_EQ(cut.status, 200);  // received, but the transfer failed all the same
}

TEST(CurlRecorder, WaitingForAConnectionIsBlockedTime) {
    // One connection to the host at a time: the second transfer waits for
    // the first, which the server holds for 300 ms.
    TestHttpServer server;
    server.SetHandler([](const TestHttpRequest&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return TestHttpReply::Plain("x");
    });
    CURLM* multi = curl_multi_init();
    // One connection per host, and FORBID_REUSE, so the second transfer cannot share the first's
    // connection and waits for it to close.
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 1L);
    netlog::CurlRecorder recorders[2];
    CURL* handles[2];
    for (int i = 0; i < 2; ++i) {
        handles[i] = curl_easy_init();
        curl_easy_setopt(handles[i], CURLOPT_URL, server.Url("/").c_str());
        curl_easy_setopt(handles[i], CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(handles[i], CURLOPT_TIMEOUT, 20L);
        curl_easy_setopt(
            handles[i], CURLOPT_WRITEFUNCTION,
            +[](char*, size_t size, size_t count, void*) { return size * count; });
        recorders[i].Attach(handles[i]);
        curl_multi_add_handle(multi, handles[i]);
    }
    Entry entries[2];
    int running = 1;
    // Each pass drives both transfers, then reads every finished message and calls Finish on that
    // transfer's own recorder with its result, then polls up to 100 ms while any transfer still
    // runs.
    while (running) {
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            // The finished handle is told apart by pointer.
            const int i = message->easy_handle == handles[0] ? 0 : 1;
            entries[i] = recorders[i].Finish(handles[i], message->data.result);
        }
        if (running) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    for (CURL* handle : handles) {
        curl_multi_remove_handle(multi, handle);
        curl_easy_cleanup(handle);
    }
    curl_multi_cleanup(multi);

    EXPECT_LT(entries[0].phases.blocked, 100);
    EXPECT_GE(entries[0].phases.wait, 280);
    EXPECT_GE(entries[1].phases.blocked, 250);  // not counted as the body's time
    EXPECT_GE(entries[1].phases.wait, 280);
    EXPECT_LT(entries[1].phases.receive, 100);
    // The second's total is about 600 ms: the first's 300 ms held while blocked plus its own 300
    // ms wait.
    EXPECT_GE(entries[1].phases.Total(), 560);
}

// A server that keeps its connections open: every request gets `reply`.
class KeepAliveServer {
public:
    // Serves one accepted connection. Each time the buffered input holds a head end, the head is
    // removed from the buffer and the fixed reply sent, so every request on the same connection
    // gets a reply; the loop ends when the client closes or recv fails.
    explicit KeepAliveServer(std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
        : reply_(std::move(reply)) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::listen(listen_, 4);
        thread_ = std::thread([this] {
            const int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0) return;
            std::string buffer;
            char chunk[4096];
            for (;;) {
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0) break;
                buffer.append(chunk, static_cast<std::size_t>(n));
                std::size_t end;
                // MSG_NOSIGNAL keeps a client that has gone from raising SIGPIPE in the test
                // process.
                while ((end = buffer.find("\r\n\r\n")) != std::string::npos) {
                    buffer.erase(0, end + 4);
                    ::send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
                }
            }
            ::close(fd);
        });
    }
    // join waits for the serving thread, which ends once accept fails or the client has closed its
    // connection.
    ~KeepAliveServer() {
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        thread_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    std::string reply_;
    int listen_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

TEST(CurlRecorder, AReusedConnectionHasNoSetUpPhases) {
    // Held in an optional so the server can be destroyed at a chosen point, after the easy handle
    // is cleaned up.
    std::optional<KeepAliveServer> server(std::in_place);
    CURL* handle = curl_easy_init();
    const Entry first = Transfer(handle, server->Url());
    // The same handle a second time lets libcurl reuse the open connection: same connection id,
    // and dns, connect and ssl are -1.
    const Entry second = Transfer(handle, server->Url());
    curl_easy_cleanup(handle);  // closes the connection, so the server ends
    server.reset();

    EXPECT_FALSE(first.reused);
    EXPECT_GE(first.phases.connect, 0);
    EXPECT_TRUE(second.reused);
    EXPECT_EQ(second.connection, first.connection);
    EXPECT_EQ(second.phases.dns, -1);
    EXPECT_EQ(second.phases.connect, -1);
    EXPECT_EQ(second.phases.ssl, -1);
    EXPECT_EQ(second.status, 200);
}

TEST(CurlRecorder, InterimRepliesAndTrailersAreNotTheHead) {
    // The reply starts with a 100 Continue interim head and ends with a chunk trailer. The
    // recorder must take the 200's head with its text "Fine", and neither the interim head nor the
    // X-Sum trailer may enter responseHeaders; the body is the 2 bytes "ok".
    std::optional<KeepAliveServer> server(std::in_place,
                                          "HTTP/1.1 100 Continue\r\n\r\n"
                                          "HTTP/1.1 200 Fine\r\nTransfer-Encoding: chunked\r\n"
                                          "Trailer: X-Sum\r\n\r\n2\r\nok\r\n0\r\nX-Sum: 7\r\n\r\n");
    CURL* handle = curl_easy_init();
    const Entry entry = Transfer(handle, server->Url());
    curl_easy_cleanup(handle);
    server.reset();
    EXPECT_EQ(entry.status, 200);
    EXPECT_EQ(entry.statusText, "Fine");
    EXPECT_EQ(entry.responseHeaders, (std::vector<netlog::Header>{{"Transfer-Encoding", "chunked"},
                                                                  {"Trailer", "X-Sum"}}));
    EXPECT_EQ(entry.bodySize, 2);
}

// A TLS host: openssl's own test server with a certificate made for the test.
TEST(CurlRecorder, TlsHandshakeIsItsOwnPhase) {
    // Skipped when no openssl is on the path; otherwise a self-signed certificate for localhost,
    // valid one day, is made in a per-process directory.
    if (std::system("command -v openssl >/dev/null") != 0) GTEST_SKIP() << "no openssl";
    const auto dir =
        std::filesystem::temp_directory_path() / ("netlog-tls-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string key = (dir / "key.pem").string(), cert = (dir / "cert.pem").string();
    ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 1 "
                           "-keyout " +
                           key + " -out " + cert + " 2>/dev/null")
                              .c_str()),
              0);
    // A free port, then the server on it; it answers every request with a page.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    const std::string port = std::to_string(ntohs(address.sin_port));
    const std::string pidFile = (dir / "pid").string();
    // The server runs in the background under a 60-second timeout, and its process id goes to a
    // file so it can be killed later; -www answers every request with a page.
    ASSERT_EQ(std::system(("(timeout 60 openssl s_server -quiet -accept 127.0.0.1:" + port +
                           " -www -cert " + cert + " -key " + key +
                           " >/dev/null 2>&1 & echo $! > " + pidFile + ")")
                              .c_str()),
              0);
    CURLcode code = CURLE_COULDNT_CONNECT;
    Entry entry;
    // The server needs a moment to listen, so the transfer is retried every 100 ms while the
    // connection is refused, up to 50 times, about 5 seconds.
    for (int i = 0; i < 50 && code == CURLE_COULDNT_CONNECT; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        entry = Transfer("https://127.0.0.1:" + port + "/", &code);
    }
    // The server is killed and the directory removed before any assertion, so a failing check does
    // not leave them behind.
    std::system(("kill $(cat " + pidFile + ") 2>/dev/null").c_str());
    std::filesystem::remove_all(dir);

    ASSERT_EQ(code, CURLE_OK) << entry.failure.message;
    EXPECT_EQ(entry.status, 200);
    // The handshake took time, and connect, which holds the handshake, is at least as long as ssl.
    EXPECT_GT(entry.phases.ssl, 0);
    EXPECT_GE(entry.phases.connect, entry.phases.ssl);
}

}  // namespace

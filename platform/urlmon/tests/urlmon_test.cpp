// The layer against a real local HTTP server: what a client and a protocol
// sink see, in which order, and what the server saw.
#include <arpa/inet.h>
#include <com/activation.h>
#include <gtest/gtest.h>
#include <kernel/thread_task.h>
#include <kernel/utf8.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <urlmon/urlmon.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "test_client.h"
#include "test_http_server.h"

using testsupport::TestHttpReply;
using testsupport::TestHttpRequest;
using testsupport::TestHttpServer;
using urlmontest::TestClient;

namespace {

// Bodies of this test run go to a folder of their own (the cache test's
// second process brings its own).
const bool g_cacheHome = [] {
    // Only the presence of URLMON_CACHE_CHILD is tested, not its value; with it set,
    // XDG_CACHE_HOME is left alone and nothing is registered for removal at exit.
    if (std::getenv("URLMON_CACHE_CHILD")) return false;
    // The process id keeps parallel runs apart, e.g. pid 4242 gives <temp>/urlmon_test_cache_4242,
    // so one run never deletes another run's cached bodies.
    std::string home = std::filesystem::temp_directory_path().string() + "/urlmon_test_cache_" +
                       std::to_string(::getpid());
    ::setenv("XDG_CACHE_HOME", home.c_str(), 1);
    // A static copy is needed because atexit takes a plain function pointer, so the lambda below
    // cannot capture and must reach a variable that outlives this initializer.
    static std::string folder = home;
    std::atexit([] {
        // The error_code overload keeps remove_all from throwing during exit when the folder is
        // already gone or cannot be removed.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    });
    return true;
}();

// Replaces the reply's whole header list rather than adding to it; the reply is taken by value so
// the factory result can be passed straight in.
TestHttpReply WithHeaders(TestHttpReply reply,
                          std::vector<std::pair<std::string, std::string>> headers) {
    reply.headers = std::move(headers);
    return reply;
}

// Binary mode keeps the bytes as stored, so the cached body compares byte for byte; a path that
// cannot be opened yields an empty string.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The raw head of a request as the server received it.
std::string HeadOf(const TestHttpRequest& request) {
    // The slice keeps the blank line that ends the head, so it can be compared directly with the
    // raw CRLF header text that the request-header query returns.
    return request.raw.substr(0, request.raw.find("\r\n\r\n") + 4);
}

// One GET with an HTML body: checks the callback order, the cache file's location and content,
// that Abort after completion has nothing to do, and the language and agent headers sent without
// the client asking.
TEST(UrlmonBinding, PlainGetReportsInOrderAndKeepsTheBodyInTheCacheFile) {
    TestHttpServer server;
    server.Respond(WithHeaders(TestHttpReply::Plain("<html>hello</html>"),
                               {{"Content-Type", "text/html; charset=utf-8"}}));
    TestClient client;
    ASSERT_EQ(client.Run(server.Url("/page.html")), S_OK);

    EXPECT_EQ(client.result, S_OK);
    EXPECT_EQ(client.error, 0u);
    EXPECT_EQ(client.stopCount, 1);
    EXPECT_EQ(client.body, "<html>hello</html>");
    // Everything in the order a transfer meets it, the body before the stop.
    ASSERT_GE(client.lines.size(), 8u);
    std::vector<std::string> expected = {
        "start",
        "begin",
        "progress 11 127.0.0.1:" + std::to_string(server.Port()),
        "response 200",
        "progress 13 text/html",
    };
    // The sending report (11) carries the server's address as ip:port, and the MIME report (13)
    // carries only the type, without the charset parameter of the Content-Type header.
    EXPECT_EQ(std::vector<std::string>(client.lines.begin(), client.lines.begin() + 5), expected);
    const std::string& cacheLine = client.lines[5];
    // rfind at position 0 is a starts-with test; the text after the 12-character prefix "progress
    // 14 " is the cache file path.
    ASSERT_EQ(cacheLine.rfind("progress 14 ", 0), 0u) << cacheLine;
    std::string path = cacheLine.substr(12);
    EXPECT_EQ(path.rfind(urlmon::CacheFolder(), 0), 0u) << path;
    // The file is read after Run returns, so the cached copy must still hold the full body once
    // the transfer has ended.
    EXPECT_EQ(FileText(path), "<html>hello</html>");
    EXPECT_EQ(client.lines[client.lines.size() - 2], "last data");
    EXPECT_EQ(client.lines.back(), "stop");
    EXPECT_EQ(client.binding->Abort(), S_FALSE);  // nothing left to stop
    // The client set neither header, so the Accept-Language and User-Agent values come from the
    // layer itself.
    EXPECT_EQ(server.Requests().at(0).Header("Accept-Language"), "zh-CN");
    EXPECT_NE(server.Requests().at(0).Header("User-Agent").find("Mozilla/5.0"), std::string::npos);
}

// A 404 with a cookie and a Referer given through extraHeaders; every header is read back through
// IWinInetHttpInfo, with absent ones reported by client.Query as "<missing>".
TEST(UrlmonBinding, QueryInfoGivesTheBytesSentAndReceivedWithTheSizeProtocol) {
    TestHttpServer server;
    server.Respond(WithHeaders(TestHttpReply::Plain("x", 404, "Not Found"),
                               {{"Content-Type", "text/plain"}, {"Set-Cookie", "k=v"}}));
    TestClient client;
    client.extraHeaders = L"Referer: http://example.test/start\r\n";
    ASSERT_EQ(client.Run(server.Url("/missing?q=1")), S_OK);
    // Any HTTP status is a transfer that worked.
    EXPECT_EQ(client.result, S_OK);

    ASSERT_EQ(server.Requests().size(), 1u);
    const TestHttpRequest request = server.Requests()[0];
    EXPECT_EQ(request.Header("Referer"), "http://example.test/start");
    // The request-headers flag switches the query from the reply to the request; its raw CRLF form
    // must equal exactly what the server received, blank line included.
    EXPECT_EQ(client.Query(HTTP_QUERY_FLAG_REQUEST_HEADERS | HTTP_QUERY_RAW_HEADERS_CRLF),
              HeadOf(request));
    // Without the flag the raw text is the reply head byte for byte as the server sent it.
    EXPECT_EQ(client.Query(HTTP_QUERY_RAW_HEADERS_CRLF), server.SentHeads().at(0));

    struct Row {
        DWORD option;
        std::string text;
    };
    const Row rows[] = {
        {HTTP_QUERY_REQUEST_METHOD, "GET"},
        {HTTP_QUERY_STATUS_CODE, "404"},
        {HTTP_QUERY_STATUS_TEXT, "Not Found"},
        {HTTP_QUERY_CONTENT_TYPE, "text/plain"},
        {HTTP_QUERY_SET_COOKIE, "k=v"},
        {HTTP_QUERY_FLAG_REQUEST_HEADERS | HTTP_QUERY_REFERER, "http://example.test/start"},
        {HTTP_QUERY_FLAG_REQUEST_HEADERS | HTTP_QUERY_ACCEPT_LANGUAGE, "zh-CN"},
        {HTTP_QUERY_FLAG_REQUEST_HEADERS | HTTP_QUERY_COOKIE, "<missing>"},
        {HTTP_QUERY_REFERER, "<missing>"},
        {HTTP_QUERY_LOCATION, "<missing>"},
    };
    // std::hex prints the failing option; e.g. REFERER without the request flag is missing because
    // Referer was only sent, never received.
    for (const Row& row : rows)
        EXPECT_EQ(client.Query(row.option), row.text) << std::hex << row.option;

    // The size protocol, step by step: no buffer, one too small, just right.
    IWinInetHttpInfo* info = nullptr;
    ASSERT_EQ(client.binding->QueryInterface(IID_IWinInetHttpInfo, reinterpret_cast<void**>(&info)),
              S_OK);
    DWORD size = 0;
    // A null buffer only asks for the size: the call fails with ERROR_INSUFFICIENT_BUFFER and sets
    // size to 3, the length of "404" without its terminating zero.
    EXPECT_EQ(info->QueryInfo(HTTP_QUERY_STATUS_CODE, nullptr, &size, nullptr, nullptr),
              HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, 3u);
    char buffer[8] = "zzzzzzz";
    // Size 3 leaves no room for the terminating zero, so the call still fails and the buffer is
    // left untouched, still "zzzzzzz".
    size = 3;
    EXPECT_EQ(info->QueryInfo(HTTP_QUERY_STATUS_CODE, buffer, &size, nullptr, nullptr),
              HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::string(buffer), "zzzzzzz");
    // Four is three characters plus the zero, so the call succeeds and size comes back as 3, the
    // length written without the zero.
    size = 4;
    EXPECT_EQ(info->QueryInfo(HTTP_QUERY_STATUS_CODE, buffer, &size, nullptr, nullptr), S_OK);
    EXPECT_EQ(std::string(buffer), "404");
    EXPECT_EQ(size, 3u);
    DWORD status = 0;
    size = sizeof status;
    // HTTP_QUERY_FLAG_NUMBER returns the status as a binary DWORD instead of text, so the buffer
    // is a DWORD and size counts its bytes.
    EXPECT_EQ(info->QueryInfo(HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                              nullptr, nullptr),
              S_OK);
    EXPECT_EQ(status, 404u);
    // Releases the reference that QueryInterface added.
    info->Release();
}

// /a answers 302 with the relative Location /b, /b answers 301 with the absolute address of /c,
// and /c delivers the body; the relative location must be resolved against the current address.
TEST(UrlmonBinding, RedirectChainIsFollowedHopByHop) {
    TestHttpServer server;
    server.SetHandler([&](const TestHttpRequest& request) {
        if (request.target == "/a")
            return WithHeaders(TestHttpReply::Plain("", 302, "Found"), {{"Location", "/b"}});
        if (request.target == "/b")
            return WithHeaders(TestHttpReply::Plain("", 301, "Moved"),
                               {{"Location", server.Url("/c")}});
        return WithHeaders(TestHttpReply::Plain("end"), {{"Content-Type", "text/plain"}});
    });
    TestClient client;
    // What the binding's address is while each notification is handled: a
    // redirect is still reported from the old address, the next request
    // from the new one.
    std::vector<std::string> seen;
    // The handler runs inside the notification, so CurrentUrl shows the binding's address at that
    // moment: each hop gives a sending report from the new address, then a redirect report still
    // from the old one.
    client.onProgress = [&](ULONG status, LPCWSTR) {
        if (status == BINDSTATUS_REDIRECTING || status == BINDSTATUS_SENDINGREQUEST)
            seen.push_back(std::to_string(status) + " " + client.CurrentUrl());
    };
    ASSERT_EQ(client.Run(server.Url("/a")), S_OK);
    EXPECT_EQ(client.result, S_OK);
    EXPECT_EQ(client.body, "end");
    std::vector<std::string> expected = {
        "11 " + server.Url("/a"), "3 " + server.Url("/a"),  "11 " + server.Url("/b"),
        "3 " + server.Url("/b"),  "11 " + server.Url("/c"),
    };
    EXPECT_EQ(seen, expected);
    std::vector<std::string> redirects;
    // Each redirect report carries the new target after the 11-character prefix "progress 3 "; the
    // relative /b appears already resolved to a full address.
    for (const std::string& line : client.lines)
        if (line.rfind("progress 3 ", 0) == 0) redirects.push_back(line.substr(11));
    EXPECT_EQ(redirects, (std::vector<std::string>{server.Url("/b"), server.Url("/c")}));
    EXPECT_EQ(client.CurrentUrl(), server.Url("/c"));
    // Only the delivered reply reaches OnResponse.
    EXPECT_EQ(std::count(client.lines.begin(), client.lines.end(), "response 200"), 1);
    // The 302 and 301 replies produce no "response" line of any status.
    EXPECT_EQ(std::count_if(client.lines.begin(), client.lines.end(),
                            [](const std::string& l) { return l.rfind("response", 0) == 0; }),
              1);
    // Request 2 is the third one, to /c, so request-header queries answer for the last hop only.
    EXPECT_EQ(client.Query(HTTP_QUERY_FLAG_REQUEST_HEADERS | HTTP_QUERY_RAW_HEADERS_CRLF),
              HeadOf(server.Requests().at(2)));
}

TEST(UrlmonBinding, RedirectLoopStopsAtTheLimitWithAFailure) {
    TestHttpServer server;
    // Every request is answered with a 302 back to the same /loop target.
    server.Respond(WithHeaders(TestHttpReply::Plain("", 302, "Found"), {{"Location", "/loop"}}));
    TestClient client;
    ASSERT_EQ(client.Run(server.Url("/loop")), S_OK);
    EXPECT_EQ(client.result, INET_E_REDIRECT_FAILED);
    EXPECT_EQ(client.error, ERROR_HTTP_REDIRECT_FAILED);
    // 21 = the first request plus 20 followed redirects; the next redirect is not followed and the
    // transfer fails instead.
    EXPECT_EQ(server.Requests().size(), 21u);  // the request and 20 redirects
    // Even the failed transfer ends with exactly one stop.
    EXPECT_EQ(client.stopCount, 1);
}

// The first client collects two cookies and a P3P header; the second client, a fresh binding, must
// send the cookies back and report that it did.
TEST(UrlmonBinding, CookieRoundTripAndP3PHeader) {
    TestHttpServer server;
    server.SetHandler([](const TestHttpRequest& request) {
        if (request.target == "/set")
            return WithHeaders(TestHttpReply::Plain("set"), {{"Set-Cookie", "session=abc; Path=/"},
                                                             {"Set-Cookie", "other=1; Path=/"},
                                                             {"P3P", "CP=\"NOI DSP\""}});
        return TestHttpReply::Plain("get");
    });
    // By name, so that cookies other tests left for 127.0.0.1 are not sent.
    std::string base = "http://localhost:" + std::to_string(server.Port());
    TestClient setter;
    ASSERT_EQ(setter.Run(base + "/set"), S_OK);
    std::vector<std::string> after;
    bool mime = false;
    // The mime flag turns on at the MIME report, and each later progress line is kept in order.
    for (const std::string& line : setter.lines) {
        if (line.rfind("progress 13", 0) == 0)
            mime = true;
        else if (mime && line.rfind("progress", 0) == 0)
            after.push_back(line);
    }
    // Expected: one report per Set-Cookie header in the order the server sent them, then the P3P
    // value, then the cache file name.
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[0], "progress 38 session=abc; Path=/");
    EXPECT_EQ(after[1], "progress 38 other=1; Path=/");
    EXPECT_EQ(after[2], "progress 44 CP=\"NOI DSP\"");
    EXPECT_EQ(after[3].rfind("progress 14 ", 0), 0u);
    // The setter's request carried no cookie, so code 34 never appears for it.
    EXPECT_EQ(std::count(setter.lines.begin(), setter.lines.end(), "progress 34"), 0);

    TestClient getter;
    ASSERT_EQ(getter.Run(base + "/get"), S_OK);
    ASSERT_EQ(server.Requests().size(), 2u);
    // Both cookies come back in one Cookie header joined by "; " in the order they were set,
    // without their Path attributes.
    EXPECT_EQ(server.Requests()[1].Header("Cookie"), "session=abc; other=1");
    auto sending = std::find_if(getter.lines.begin(), getter.lines.end(), [](const std::string& l) {
        return l.rfind("progress 11", 0) == 0;
    });
    ASSERT_NE(sending, getter.lines.end());
    // Code 34 follows immediately after the sending report, for a request that carried cookies.
    EXPECT_EQ(*(sending + 1), "progress 34");
    EXPECT_EQ(getter.Query(HTTP_QUERY_FLAG_REQUEST_HEADERS | HTTP_QUERY_COOKIE),
              "session=abc; other=1");
}

// Runs twice, once with the body in postBody and once in an IStream, and expects the same POST on
// the wire both times.
TEST(UrlmonBinding, PostSendsTheBodyFromTheBindInfo) {
    for (bool asStream : {false, true}) {
        SCOPED_TRACE(asStream ? "stream" : "global memory");
        TestHttpServer server;
        TestClient client;
        IStream* stream = nullptr;
        if (asStream) {
            // The body is what follows the stream's position, which the
            // request leaves where it was.
            ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
            // Nine bytes are written, leaving the position at 9; seeking to 2 skips "--", so the
            // body is the seven bytes "a=1&b=2".
            stream->Write("--a=1&b=2", 9, nullptr);
            LARGE_INTEGER at{};
            at.QuadPart = 2;
            stream->Seek(at, STREAM_SEEK_SET, nullptr);
            client.postStream = stream;
        } else {
            client.postBody = "a=1&b=2";
        }
        ASSERT_EQ(client.Run(server.Url("/form")), S_OK);
        ASSERT_EQ(server.Requests().size(), 1u);
        EXPECT_EQ(server.Requests()[0].method, "POST");
        EXPECT_EQ(server.Requests()[0].body, "a=1&b=2");
        // Giving a body makes the request a POST although the client never names a method.
        EXPECT_EQ(client.Query(HTTP_QUERY_REQUEST_METHOD), "POST");
        // The body is not part of the head.
        EXPECT_EQ(client.Query(HTTP_QUERY_FLAG_REQUEST_HEADERS | HTTP_QUERY_RAW_HEADERS_CRLF),
                  HeadOf(server.Requests()[0]));
        if (stream) {
            LARGE_INTEGER none{};
            ULARGE_INTEGER position{};
            // A zero move from the current position only reads the position back.
            stream->Seek(none, STREAM_SEEK_CUR, &position);
            EXPECT_EQ(position.QuadPart, 2u);
            // Releases the reference from CreateStreamOnHGlobal; TRUE there frees the memory along
            // with the stream.
            stream->Release();
        }
    }
}

// A port nobody listens on: bound, then closed again.
std::uint16_t ClosedPort() {
    // The zeroed address asks for port 0, so bind lets the kernel pick a free port, which
    // getsockname reads back; after close nothing listens there, so a connect is refused.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Each row is a separate client; every failure must give its own HRESULT and WinInet error, and
// still exactly one stop.
TEST(UrlmonBinding, FailedTransfersGiveTheirResultAndWinInetError) {
    TestHttpServer stalling;
    stalling.SetHandler([](const TestHttpRequest& request) {
        // /cut drops the connection partway through a 5000-character body; the other targets
        // stall, /silent with no body at all and the rest after a partial one.
        if (request.target == "/cut")
            return TestHttpReply::DropMidBody(std::string(5000, 'c'), 100);
        return request.target == "/silent"
                   ? TestHttpReply::Stall()
                   : TestHttpReply::Stall("partial body that never ends", 7);
    });
    ::setenv("NETDIAG_URLMON_STALL_SECONDS", "1", 1);
    struct Row {
        std::string url;
        HRESULT result;
        DWORD error;
    };
    const Row rows[] = {
        {"http://no-such-host.invalid/", INET_E_RESOURCE_NOT_FOUND,
         ERROR_INTERNET_NAME_NOT_RESOLVED},
        {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", INET_E_CANNOT_CONNECT,
         ERROR_INTERNET_CANNOT_CONNECT},
        {stalling.Url("/stall"), INET_E_CONNECTION_TIMEOUT, ERROR_INTERNET_TIMEOUT},
        {stalling.Url("/silent"), INET_E_CONNECTION_TIMEOUT, ERROR_INTERNET_TIMEOUT},
        // A body cut short is a failure, not a success with less data.
        {stalling.Url("/cut"), INET_E_DOWNLOAD_FAILURE, ERROR_INTERNET_CONNECTION_ABORTED},
    };
    for (const Row& row : rows) {
        TestClient client;
        // Run gets a 30-second wait here; the transfer's own outcome arrives separately in result
        // and error.
        ASSERT_EQ(client.Run(row.url, std::chrono::seconds(30)), S_OK) << row.url;
        EXPECT_EQ(client.result, row.result) << row.url;
        EXPECT_EQ(client.error, row.error) << row.url;
        EXPECT_EQ(client.stopCount, 1) << row.url;
    }
    ::unsetenv("NETDIAG_URLMON_STALL_SECONDS");
}

TEST(UrlmonBinding, AbortEndsWithOneStopAndNoMoreData) {
    TestHttpServer server;
    // A 100000-character body served slowly, so the transfer is still running when the cache file
    // name is reported.
    server.Respond(TestHttpReply::Stall(std::string(100000, 'x'), 5000));
    TestClient client;
    // The handler is set after Start and before Pump; the test relies on the cache-file report
    // arriving during Pump.
    ASSERT_EQ(client.Start(server.Url("/slow")), S_OK);
    client.onProgress = [&](ULONG status, LPCWSTR) {
        // Aborting from inside the callback, before any data is delivered, is why the body stays
        // empty.
        if (status == BINDSTATUS_CACHEFILENAMEAVAILABLE) client.binding->Abort();
    };
    ASSERT_TRUE(client.Pump(std::chrono::seconds(20)));
    EXPECT_EQ(client.result, E_ABORT);
    EXPECT_EQ(client.body, "");
    // Nothing comes after the stop, however long we wait.
    auto count = client.lines.size();
    // Gives any queued notifications another chance to run; none of them may add a line.
    RunThreadTasks(300);
    EXPECT_EQ(client.lines.size(), count);
    EXPECT_EQ(client.stopCount, 1);
    // A second Abort after the stop finds nothing to end and returns S_FALSE.
    EXPECT_EQ(client.binding->Abort(), S_FALSE);
}

// Serves one reply of `size` bytes made on the fly, so that the test itself
// holds none of it.
class StreamingServer {
public:
    // The zeroed address binds to port 0 so the kernel picks a free port, read back with
    // getsockname; the thread accepts and serves exactly one connection.
    explicit StreamingServer(unsigned long long size) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listen_, 4);
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, size] {
            // When the destructor shuts the listening socket down before any client connects,
            // accept fails and the thread ends without sending.
            int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0) return;
            std::string head;
            char c;
            while (head.find("\r\n\r\n") == std::string::npos && ::read(fd, &c, 1) == 1) head += c;
            // Content-Length announces the full size before any body byte is sent.
            std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " +
                                std::to_string(size) + "\r\nConnection: close\r\n\r\n";
            ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            // One 1 MiB block is reused for every send, so the server holds at most 1 MiB whatever
            // the size.
            std::vector<char> block(1 << 20, 'v');
            for (unsigned long long sent = 0; sent < size;) {
                // Each send asks for at most the bytes still owed, e.g. 160 MiB is exactly 160
                // full blocks; send may write fewer bytes, so sent advances by what it returned.
                ssize_t n =
                    ::send(fd, block.data(),
                           std::min<unsigned long long>(block.size(), size - sent), MSG_NOSIGNAL);
                // Zero or an error means the peer is gone or the socket failed, and the loop
                // stops.
                if (n <= 0) break;
                sent += static_cast<unsigned long long>(n);
            }
            ::close(fd);
        });
    }
    // shutdown wakes a thread still blocked in accept so join can return; close comes after join,
    // so the thread never uses a closed descriptor.
    ~StreamingServer() {
        ::shutdown(listen_, SHUT_RDWR);
        thread_.join();
        ::close(listen_);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/video.mp4"; }

private:
    int listen_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// The second field of /proc/self/statm is the resident page count; e.g. 5000 pages of 4096 bytes
// give 20480000 bytes.
long long ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

TEST(UrlmonBinding, LargeBodyCostsDiskNotMemory) {
    // 160 << 20 = 167772160 bytes, 160 MiB.
    constexpr unsigned long long kSize = 160ull << 20;
    StreamingServer server(kSize);
    TestClient client;
    // With keepBody off the client only counts bytes, so the test holds none of the body itself.
    client.keepBody = false;
    std::string cachePath;
    client.onProgress = [&](ULONG status, LPCWSTR text) {
        // The cache path arrives as a wide string and is converted to UTF-8 for std::filesystem.
        if (status == BINDSTATUS_CACHEFILENAMEAVAILABLE) cachePath = utf8::FromWide(text);
    };
    long long before = ResidentBytes();
    long long peak = before;
    // Sampled at each data notification, so peak tracks resident memory during the transfer, not
    // only at its end.
    client.onData = [&] { peak = std::max(peak, ResidentBytes()); };
    ASSERT_EQ(client.Run(server.Url(), std::chrono::seconds(60)), S_OK);
    EXPECT_EQ(client.result, S_OK);
    EXPECT_EQ(client.bodyBytes, kSize);
    // The whole body must be on disk in the cache file.
    EXPECT_EQ(std::filesystem::file_size(cachePath), kSize);
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer keeps freed blocks in quarantine for a while.
    constexpr long long kBound = 96ll << 20;
#else
    constexpr long long kBound = 32ll << 20;
#endif
    // The growth is compared, not the absolute size, so memory the process used before the
    // transfer does not count.
    EXPECT_LT(peak - before, kBound);  // well under the body's 160 MiB
    // Removed now so 160 MiB does not wait on disk for the exit cleanup.
    std::filesystem::remove(cachePath);
}

TEST(UrlmonBinding, AtMostSixConnectionsToOneHost) {
    TestHttpServer server;
    std::mutex lock;
    int inFlight = 0, most = 0;
    // Handlers run concurrently, one per connection, so the counters are guarded by the mutex;
    // inFlight counts handlers running now and most keeps the highest value seen.
    server.SetHandler([&](const TestHttpRequest&) {
        {
            std::lock_guard guard(lock);
            most = std::max(most, ++inFlight);
        }
        // Holding each request 200 ms makes the ten started transfers overlap.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        {
            std::lock_guard guard(lock);
            --inFlight;
        }
        return TestHttpReply::Plain("part");
    });
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < 10; ++i) {
        clients.push_back(std::make_unique<TestClient>());
        // All ten transfers are started before any is pumped, so they compete for connections at
        // once.
        ASSERT_EQ(clients.back()->Start(server.Url("/part" + std::to_string(i))), S_OK);
    }
    for (auto& client : clients) ASSERT_TRUE(client->Pump(std::chrono::seconds(20)));
    for (auto& client : clients) EXPECT_EQ(client->result, S_OK);
    // Exactly 6: the layer must reach the cap, not merely stay under it, while the other four wait
    // for a free connection.
    EXPECT_EQ(most, 6);
}

TEST(UrlmonBinding, UnknownSchemeAndBadAddressAreRefusedOrReported) {
    TestClient unknown;
    // An unknown scheme is refused at once by Start, with no transfer begun.
    EXPECT_EQ(unknown.Start("gopher://host/"), INET_E_UNKNOWN_PROTOCOL);
    // A null address is refused with E_INVALIDARG.
    EXPECT_EQ(BindToUrl(nullptr, &unknown, nullptr), E_INVALIDARG);
    // An address the protocol refuses is a result like any other.
    TestClient bad;
    // An address with an empty host still starts, and the refusal arrives as the transfer's
    // result.
    ASSERT_EQ(bad.Run("http:///nohost"), S_OK);
    EXPECT_EQ(bad.result, INET_E_INVALID_URL);
}

}  // namespace

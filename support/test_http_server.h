// A scriptable HTTP/1.1 server for tests: listens on a random loopback port,
// records every request's raw bytes, and answers each one as the test says:
// a plain reply, a chunked one, one cut off mid-body, one that stalls, or no
// reply at all. Each connection carries one request and is then closed.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

struct TestHttpRequest {
    std::string raw;     // everything received: request line, headers, body
    std::string method;  // "GET", "POST", ...
    std::string target;  // as sent: path and query
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;

    // First header of that name (ignoring case), or "" when absent.
    std::string Header(const std::string& name) const;
};

struct TestHttpReply {
    enum class Mode {
        kPlain,        // status, headers, Content-Length, body
        kChunked,      // Transfer-Encoding: chunked, one chunk per element of `chunks`
        kDropMidBody,  // announces the whole body, sends `sendBytes` of it, closes
        kStall,        // sends the head and `sendBytes` of the body, then nothing
                       // (without a body: not even the head)
        kNoReply,      // closes the connection without a byte
    };
    Mode mode = Mode::kPlain;
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::vector<std::string> chunks;
    std::size_t sendBytes = 0;

    static TestHttpReply Plain(std::string body, int status = 200, std::string reason = "OK");
    static TestHttpReply Chunked(std::vector<std::string> chunks);
    static TestHttpReply DropMidBody(std::string body, std::size_t sendBytes);
    static TestHttpReply Stall(std::string body = {}, std::size_t sendBytes = 0);
    static TestHttpReply NoReply();
};

class TestHttpServer {
public:
    using Handler = std::function<TestHttpReply(const TestHttpRequest&)>;

    // Listens on 127.0.0.1 at a port the system picks; answers every request
    // with an empty 200 until told otherwise.
    TestHttpServer();
    // Closes every connection (ending stalls at once) and joins its threads.
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    std::uint16_t Port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string Url(const std::string& path = "/") const;

    void SetHandler(Handler handler);
    // The same reply for every request.
    void Respond(TestHttpReply reply);

    // Requests received so far, in order of arrival.
    std::vector<TestHttpRequest> Requests() const;
    // The reply heads sent so far (status line to the blank line), in order.
    std::vector<std::string> SentHeads() const;
    // Waits until `count` requests have arrived; false after `timeout`.
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    // A stall holds its connection at most this long, so that a forgotten
    // client cannot keep a test alive.
    static constexpr std::chrono::seconds kMaxStall{30};

private:
    void AcceptLoop();
    void Serve(int fd);
    void Answer(int fd, const TestHttpReply& reply);
    bool SendAll(int fd, const char* data, std::size_t size);

    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    Handler handler_;
    std::shared_ptr<const TestHttpReply> fixedReply_;  // Respond(): no copy per request
    std::vector<TestHttpRequest> requests_;
    std::vector<std::string> sentHeads_;
    std::vector<int> openFds_;
    std::vector<std::thread> workers_;
};

}  // namespace testsupport

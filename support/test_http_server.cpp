/*
 * Runs an HTTP/1.1 server on a loopback port that the system picks, for tests. The constructor
 * binds, listens and starts an accept thread, which gives each connection its own worker. A worker
 * reads the head up to the blank line and then the body by Content-Length. It records the request
 * and answers with the fixed reply if one is set, else with the handler's reply. Reply modes act
 * out a plain answer, a chunked one, a connection dropped mid-body, a stall, or silence. The
 * handler, the fixed reply, the recorded requests and heads, open sockets and workers all live
 * under lock_. changed_ wakes anyone waiting for requests, and the destructor stops the threads in
 * a fixed order.
 */
#include "test_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace testsupport {

namespace {

// The limit is checked before each append, so the head can go past 1 MiB by up to one receive
// buffer before the read gives up.
constexpr std::size_t kMaxHead = 1 << 20;

// A case-insensitive compare. The cast to unsigned char keeps bytes of 128 and above valid for
// tolower.
bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Only spaces and tabs are trimmed, and an all-blank text gives an empty string.
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Parses the request line and headers of `head` (which ends before the empty
// line) into `request`.
void ParseHead(const std::string& head, TestHttpRequest& request) {
    // The request line runs to the first CRLF. If there is none, the whole head is the request
    // line and the header loop never runs.
    std::size_t pos = head.find("\r\n");
    const std::string line = head.substr(0, pos);
    const auto space1 = line.find(' ');
    // "GET /a HTTP/1.1" gives method GET and target /a. With a single space, "GET /a", the target
    // runs to the end. With no space at all, the method is the whole line and the target is left
    // untouched.
    const auto space2 = line.find(' ', space1 == std::string::npos ? 0 : space1 + 1);
    request.method = line.substr(0, space1);
    if (space1 != std::string::npos)
        request.target = line.substr(
            space1 + 1, space2 == std::string::npos ? std::string::npos : space2 - space1 - 1);
    // Each pass takes the next line. The last line runs to the end of the head because the head
    // stops before its blank line. Lines without a colon are skipped, and repeated names are all
    // kept in order.
    while (pos != std::string::npos && pos + 2 <= head.size()) {
        const std::size_t start = pos + 2;
        pos = head.find("\r\n", start);
        const std::string header = head.substr(start, pos == std::string::npos ? pos : pos - start);
        const auto colon = header.find(':');
        if (colon == std::string::npos) continue;
        request.headers.emplace_back(Trim(header.substr(0, colon)), Trim(header.substr(colon + 1)));
    }
}

}  // namespace

// Returns the first header whose name matches without regard to case, or an empty string when none
// does, which strtoull later reads as 0.
std::string TestHttpRequest::Header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (SameText(key, name)) return value;
    return {};
}

TestHttpReply TestHttpReply::Plain(std::string body, int status, std::string reason) {
    TestHttpReply reply;
    reply.body = std::move(body);
    reply.status = status;
    reply.reason = std::move(reason);
    return reply;
}

TestHttpReply TestHttpReply::Chunked(std::vector<std::string> chunks) {
    TestHttpReply reply;
    reply.mode = Mode::kChunked;
    reply.chunks = std::move(chunks);
    return reply;
}

// The head announces the full body length but only sendBytes of it follow before the worker
// closes, so the client sees a body cut short.
TestHttpReply TestHttpReply::DropMidBody(std::string body, std::size_t sendBytes) {
    TestHttpReply reply;
    reply.mode = Mode::kDropMidBody;
    reply.body = std::move(body);
    reply.sendBytes = sendBytes;
    return reply;
}

// Like DropMidBody, but after the first sendBytes the connection is held open without closing
// until the stall ends.
TestHttpReply TestHttpReply::Stall(std::string body, std::size_t sendBytes) {
    TestHttpReply reply;
    reply.mode = Mode::kStall;
    reply.body = std::move(body);
    reply.sendBytes = sendBytes;
    return reply;
}

// The request is still read and recorded, then the connection closes without a byte sent.
TestHttpReply TestHttpReply::NoReply() {
    TestHttpReply reply;
    reply.mode = Mode::kNoReply;
    return reply;
}

TestHttpServer::TestHttpServer() {
    // Until a handler or fixed reply is set, every request gets an empty plain reply.
    handler_ = [](const TestHttpRequest&) { return TestHttpReply::Plain(""); };
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("test server: socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname then reads back into port_.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 64) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("test server: cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    // The accept thread starts last, once listenFd_ and port_ are set.
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

// Order matters here. stopping_ goes first so the accept and stall loops end, and shutdown wakes
// the blocked accept. Once the acceptor is joined, workers_ can no longer grow, so the swap takes
// every worker. Shutting down the open sockets wakes any recv in Serve. Workers are joined outside
// lock_ because Serve takes lock_ before it returns.
TestHttpServer::~TestHttpServer() {
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);  // wakes accept()
    acceptor_.join();
    ::close(listenFd_);
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
        workers.swap(workers_);
    }
    changed_.notify_all();
    for (std::thread& worker : workers) worker.join();
}

std::string TestHttpServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Clearing the fixed reply hands answering back to the new handler. A fixed reply set by Respond
// takes priority until the next SetHandler.
void TestHttpServer::SetHandler(Handler handler) {
    std::lock_guard<std::mutex> guard(lock_);
    handler_ = std::move(handler);
    fixedReply_.reset();
}

void TestHttpServer::Respond(TestHttpReply reply) {
    std::lock_guard<std::mutex> guard(lock_);
    // Held as a pointer to const, so a worker can copy the pointer under the lock and send the
    // reply after releasing it.
    fixedReply_ = std::make_shared<const TestHttpReply>(std::move(reply));
}

// Returns a copy, so the caller can read it while workers keep appending.
std::vector<std::string> TestHttpServer::SentHeads() const {
    std::lock_guard<std::mutex> guard(lock_);
    return sentHeads_;
}

std::vector<TestHttpRequest> TestHttpServer::Requests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

// True once at least count requests are recorded within the timeout. A count of 0 is true at once.
bool TestHttpServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, timeout, [&] { return requests_.size() >= count; });
}

void TestHttpServer::AcceptLoop() {
    while (!stopping_) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // An interrupted or aborted accept is retried; any other error, including the one
            // after the destructor's shutdown, ends the loop.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // shut down
        }
        std::lock_guard<std::mutex> guard(lock_);
        // Checked again under the lock, so a connection accepted after stopping began is closed
        // and never served.
        if (stopping_) {
            ::close(fd);
            return;
        }
        openFds_.push_back(fd);
        workers_.emplace_back([this, fd] { Serve(fd); });
    }
}

// Repeats partial sends until everything is out. MSG_NOSIGNAL turns a closed peer into a failed
// send instead of a signal, and a failed send makes this return false.
bool TestHttpServer::SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

void TestHttpServer::Serve(int fd) {
    TestHttpRequest request;
    std::string& raw = request.raw;
    char buffer[16384];
    std::size_t headEnd = std::string::npos;
    bool ok = true;
    // If the peer closes or the head grows too large before a blank line arrives, nothing is
    // recorded and the connection just closes.
    while ((headEnd = raw.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0 || raw.size() > kMaxHead) {
            ok = false;
            break;
        }
        raw.append(buffer, static_cast<std::size_t>(got));
    }
    if (ok) {
        ParseHead(raw.substr(0, headEnd), request);
        // Sent before the body is read, so a client that waits for it starts sending. The 25 is
        // the length of this literal.
        if (SameText(request.Header("Expect"), "100-continue"))
            SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n", 25);
        // A missing or non-numeric Content-Length gives 0, so the body is whatever arrived with
        // the head. The read also stops early if the peer closes.
        const std::size_t length =
            std::strtoull(request.Header("Content-Length").c_str(), nullptr, 10);
        const std::size_t bodyStart = headEnd + 4;
        while (raw.size() - bodyStart < length) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            raw.append(buffer, static_cast<std::size_t>(got));
        }
        // The body is every byte after the head, including any that arrived past Content-Length.
        request.body = raw.substr(bodyStart);

        // The handler and fixed reply are copied under the lock and used outside it, so a handler
        // may call Requests or Respond without deadlock.
        Handler handler;
        std::shared_ptr<const TestHttpReply> fixed;
        {
            std::lock_guard<std::mutex> guard(lock_);
            requests_.push_back(request);
            handler = handler_;
            fixed = fixedReply_;
        }
        // Wakes WaitForRequests once the request is recorded, before the reply goes out.
        changed_.notify_all();
        if (fixed)
            Answer(fd, *fixed);
        else
            Answer(fd, handler(request));
    }

    std::lock_guard<std::mutex> guard(lock_);
    // The descriptor leaves openFds_ under the lock before it is closed, so the destructor never
    // shuts down a number that has been closed and possibly reused.
    openFds_.erase(std::find(openFds_.begin(), openFds_.end(), fd));
    ::close(fd);
}

void TestHttpServer::Answer(int fd, const TestHttpReply& reply) {
    using Mode = TestHttpReply::Mode;
    if (reply.mode == Mode::kNoReply) return;

    // The reply's own headers come first, then the framing header. Connection: close holds because
    // each connection serves exactly one request.
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    if (reply.mode == Mode::kChunked)
        head += "Transfer-Encoding: chunked\r\n";
    else
        head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The head is recorded even when sending it fails or a stall sends nothing.
        sentHeads_.push_back(head);
    }
    // A stall with an empty body sends nothing at all, not even the head.
    const bool silent = reply.mode == Mode::kStall && reply.body.empty();
    if (!silent && !SendAll(fd, head.data(), head.size())) return;

    switch (reply.mode) {
        case Mode::kPlain:
            SendAll(fd, reply.body.data(), reply.body.size());
            break;
        case Mode::kChunked:
            for (const std::string& chunk : reply.chunks) {
                if (chunk.empty()) continue;  // a zero-size chunk would end the body
                char size[32];
                // "hello" is framed as "5\r\nhello\r\n", and the body ends with "0\r\n\r\n".
                const int n = std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
                const std::string frame = std::string(size, n) + chunk + "\r\n";
                if (!SendAll(fd, frame.data(), frame.size())) return;
                // Pieces arrive apart, as from a server that produces them slowly.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            SendAll(fd, "0\r\n\r\n", 5);
            break;
        case Mode::kDropMidBody:
            // A sendBytes larger than the body is capped at the body's size, and then Serve closes
            // the connection.
            SendAll(fd, reply.body.data(), std::min(reply.sendBytes, reply.body.size()));
            break;
        case Mode::kStall: {
            SendAll(fd, reply.body.data(), std::min(reply.sendBytes, reply.body.size()));
            // Hold the connection silently until the client gives up, the
            // server stops, or the longest stall has passed.
            const auto deadline = std::chrono::steady_clock::now() + kMaxStall;
            while (!stopping_ && std::chrono::steady_clock::now() < deadline) {
                pollfd poller{fd, POLLIN, 0};
                char sink[256];
                // Polling every 50 ms lets stopping_ and the deadline be checked. Incoming data is
                // thrown away, and a read of zero or an error means the client has gone.
                if (::poll(&poller, 1, 50) > 0 && ::recv(fd, sink, sizeof sink, 0) <= 0) break;
            }
            break;
        }
        case Mode::kNoReply:
            break;
    }
}

}  // namespace testsupport

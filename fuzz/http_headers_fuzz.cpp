// Reply heads from a server that says anything: a raw server on loopback
// sends the input as the head of its reply (or, framed, as header lines
// between a status line and the blank line), a binding of the URL-moniker
// layer fetches it through libcurl, and every header query is asked with
// the size protocol: asking gives the size, a buffer one short gets nothing
// written, a buffer of the size plus one gets the text and its zero, and a
// repeated header is walked by index to its end.
#include <arpa/inet.h>
#include <kernel/utf8.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <urlmon/urlmon.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fuzz_check.h"
#include "test_client.h"

namespace {

std::mutex g_mutex;
std::string g_reply;
int g_port = 0;

// Reads the request's head (or gives up after a moment), sends the reply
// and closes.
void Serve(int listener) {
    for (;;) {
        const int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) continue;
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) break;
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        std::string reply;
        {
            std::lock_guard lock(g_mutex);
            reply = g_reply;
        }
        std::size_t sent = 0;
        while (sent < reply.size()) {
            const ssize_t n = send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        shutdown(fd, SHUT_RDWR);
        close(fd);
    }
}

std::string Query(IWinInetHttpInfo* info, DWORD option, DWORD* index, HRESULT* result) {
    DWORD size = 0;
    DWORD at = index ? *index : 0;
    HRESULT hr = info->QueryInfo(option, nullptr, &size, index ? &at : nullptr, nullptr);
    *result = hr;
    if (hr != HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)) {
        FUZZ_CHECK(FAILED(hr));
        return {};
    }
    const bool number = (option & HTTP_QUERY_FLAG_NUMBER) != 0;
    if (number) FUZZ_CHECK(size == sizeof(DWORD));
    FUZZ_CHECK(size < (64u << 20));
    // One short: nothing may be written.
    if (size > 0 && !number) {
        std::vector<char> small(size, '\x7f');
        DWORD smallSize = size;
        at = index ? *index : 0;
        FUZZ_CHECK(info->QueryInfo(option, small.data(), &smallSize, index ? &at : nullptr,
                                   nullptr) == HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
        FUZZ_CHECK(smallSize == size);
        for (char c : small) FUZZ_CHECK(c == '\x7f');
    }
    const DWORD room = number ? size : size + 1;
    std::vector<char> buffer(room, '\x7f');
    DWORD got = room;
    hr = info->QueryInfo(option, buffer.data(), &got, index, nullptr);
    *result = hr;
    FUZZ_CHECK(hr == S_OK);
    if (number) {
        FUZZ_CHECK(got == sizeof(DWORD));
        return {};
    }
    FUZZ_CHECK(got == size);
    FUZZ_CHECK(buffer[size] == '\0');
    return std::string(buffer.data(), size);
}

constexpr DWORD kCodes[] = {
    HTTP_QUERY_CONTENT_TYPE,    HTTP_QUERY_CONTENT_LENGTH,   HTTP_QUERY_DATE,
    HTTP_QUERY_LAST_MODIFIED,   HTTP_QUERY_CONNECTION,       HTTP_QUERY_ACCEPT,
    HTTP_QUERY_ACCEPT_LANGUAGE, HTTP_QUERY_CONTENT_ENCODING, HTTP_QUERY_LOCATION,
    HTTP_QUERY_REFERER,         HTTP_QUERY_SERVER,           HTTP_QUERY_USER_AGENT,
    HTTP_QUERY_SET_COOKIE,      HTTP_QUERY_COOKIE,           HTTP_QUERY_HOST,
};

// Lines ended by CRLF only, no blank line inside, no NUL: what libcurl
// hands on line by line unchanged.
bool PlainLines(const std::string& lines) {
    // A blank line anywhere (also where the framing's CRLF meets a final
    // one) ends the head early.
    if (lines.empty() || lines.find("\r\n\r\n") != std::string::npos ||
        lines.rfind("\r\n", 0) == 0 || lines.ends_with("\r\n"))
        return false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const char c = lines[i];
        if (c == '\0') return false;
        if (c == '\r' && (i + 1 >= lines.size() || lines[i + 1] != '\n')) return false;
        if (c == '\n' && (i == 0 || lines[i - 1] != '\r')) return false;
    }
    return true;
}

// `whole`: the head arrived as it was sent and must be handed out so.
void QueryEverything(IWinInetHttpInfo* info, const std::string& head, bool whole) {
    HRESULT hr;
    for (DWORD side : {DWORD{0}, HTTP_QUERY_FLAG_REQUEST_HEADERS}) {
        const std::string crlf = Query(info, side | HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &hr);
        if (whole && side == 0) FUZZ_CHECK(crlf == head);
        const std::string raw = Query(info, side | HTTP_QUERY_RAW_HEADERS, nullptr, &hr);
        if (SUCCEEDED(hr)) FUZZ_CHECK(!raw.empty() && raw.back() == '\0');
        for (DWORD code : {HTTP_QUERY_VERSION, HTTP_QUERY_STATUS_CODE, HTTP_QUERY_STATUS_TEXT,
                           HTTP_QUERY_REQUEST_METHOD}) {
            Query(info, side | code, nullptr, &hr);
            Query(info, side | code | HTTP_QUERY_FLAG_NUMBER, nullptr, &hr);
        }
        for (DWORD code : kCodes) {
            // A repeated header, by index, ends; never more values than lines.
            DWORD index = 0;
            std::size_t values = 0;
            for (;;) {
                const DWORD before = index;
                Query(info, side | code, &index, &hr);
                if (FAILED(hr)) break;
                FUZZ_CHECK(index == before + 1);
                FUZZ_CHECK(++values <= crlf.size() / 2 + 1);
            }
            Query(info, side | code | HTTP_QUERY_FLAG_NUMBER, nullptr, &hr);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("XDG_CACHE_HOME", FuzzScratchDirectory("http-cache").c_str(), 1);
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    FUZZ_CHECK(listener >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FUZZ_CHECK(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    FUZZ_CHECK(listen(listener, 16) == 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    g_port = ntohs(address.sin_port);
    std::thread(Serve, listener).detach();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 65536) return 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    // Framed: the input is the header lines of a 200 reply with a short body.
    const bool framed = (data[0] & 1) == 0;
    const std::string head = framed ? "HTTP/1.1 200 OK\r\n" + rest + "\r\n\r\n" : rest;
    {
        std::lock_guard lock(g_mutex);
        g_reply = framed ? head + "body" : head;
    }
    urlmontest::TestClient client;
    const std::string url = "http://127.0.0.1:" + std::to_string(g_port) + "/page.html";
    FUZZ_CHECK(client.Run(url, std::chrono::seconds(30)) == S_OK);
    FUZZ_CHECK(client.stopCount == 1);
    IWinInetHttpInfo* info = nullptr;
    if (client.binding && SUCCEEDED(client.binding->QueryInterface(
                              IID_IWinInetHttpInfo, reinterpret_cast<void**>(&info)))) {
        const bool whole = framed && client.result == S_OK && PlainLines(rest);
        QueryEverything(info, head, whole);
        info->Release();
    }
    // The body's cache file goes with the input.
    for (const std::string& line : client.lines)
        if (line.rfind("progress 14 ", 0) == 0) std::filesystem::remove(line.substr(12));
    return 0;
}

// The network log: what each HTTP transfer of this process did and when, so
// that a page load can be shown as a time line. One log per process, off
// until a client turns it on; recording into a log that is off costs a flag
// test. Transfers are grouped in pages (a navigation, or the checks' own
// requests), each with an id and a title.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace netlog {

using Header = std::pair<std::string, std::string>;

// Milliseconds spent in each phase of one transfer. -1 for a phase that did
// not happen (blocked when the wait is unknown; dns, connect and ssl on a
// reused connection or for plain HTTP's ssl). connect includes ssl, as time
// lines expect; send, wait and receive are never negative.
struct Phases {
    double blocked = -1;
    double dns = -1;
    double connect = -1;
    double ssl = -1;
    double send = 0;
    double wait = 0;
    double receive = 0;

    // The transfer's whole time: every phase that happened except ssl, which
    // connect already holds.
    double Total() const;
};

// libcurl's timings of one transfer in microseconds, each counted from the
// start (the *_TIME_T values); 0 for a point the transfer never reached.
struct CumulativeTimes {
    curl_off_t queued = -1;  // waited before libcurl started; -1 unknown
    curl_off_t nameLookup = 0;
    curl_off_t connect = 0;
    curl_off_t appConnect = 0;  // TLS done; 0 without TLS
    curl_off_t preTransfer = 0;
    curl_off_t startTransfer = 0;  // first response byte
    curl_off_t total = 0;
    bool reused = false;  // the connection was there before
    bool tls = false;
    bool failed = false;  // the transfer ended in an error
};

// Differences of the cumulative marks, clamped at 0. On a failed transfer,
// the first point not reached takes the rest of the time; the connection
// phases after it are -1 and the others 0.
Phases PhasesFromCumulative(const CumulativeTimes& times);

// Why a transfer failed, as the layer reports it to its clients.
struct Failure {
    int curlCode = 0;
    long result = 0;            // the INET_E_* result, 0 when not known
    unsigned long wininet = 0;  // the matching WinInet error, 0 when not known
    std::string message;
};

struct Entry {
    std::string pageId;  // empty: the page current when the entry is added
    std::string
        document;  // the document it was loaded for: "" the top page, else the frame's address
    std::int64_t startedMs = 0;  // Unix time in milliseconds, UTC
    std::string method = "GET";
    std::string url;
    std::string httpVersion;             // "HTTP/1.1", "HTTP/2", ...
    std::vector<Header> requestHeaders;  // as sent
    std::int64_t requestHeadersSize = -1;
    std::int64_t requestBodySize = 0;
    long status = 0;  // 0: no response
    std::string statusText;
    std::vector<Header> responseHeaders;  // as received, of the final response
    std::int64_t responseHeadersSize = -1;
    std::int64_t bodySize = -1;  // bytes received; -1 unknown
    std::string mimeType;
    std::string redirectUrl;
    std::string serverIp;
    long serverPort = 0;
    std::string connection;  // equal for transfers over one connection
    bool reused = false;
    bool failed = false;
    Failure failure;
    // Still under way when it was logged (the log was written while the page
    // loaded): what it had done by then; its phases end at that moment.
    bool unfinished = false;
    Phases phases;
};

struct Page {
    std::string id;
    std::string title;
    std::int64_t startedMs = 0;
    double onContentLoadMs = -1;  // from the start; -1 unknown
    double onLoadMs = -1;
};

class NetworkLog {
public:
    // The process's log.
    static NetworkLog& Get();

    void Enable(bool on);
    bool Enabled() const;

    // A new page that becomes current for entries without a page id.
    std::string BeginPage(std::string title, std::int64_t startedMs = 0);
    // The page of that title, begun if there is none yet; does not change
    // the current page (for a client with requests of its own).
    std::string PageNamed(const std::string& title);
    // A load event of the current page at `atMs` (Unix time in milliseconds),
    // as the browser sees it: the top document parsed, then everything the
    // page asked for ended. Each is kept the first time only.
    enum class PageEvent { kContentLoaded, kLoaded };
    void MarkCurrentPage(PageEvent event, std::int64_t atMs);

    // Records a transfer; nothing when the log is off.
    void Add(Entry entry);

    std::vector<Page> Pages() const;
    std::vector<Entry> Entries() const;
    // Transfers not kept because the log was full.
    std::size_t Dropped() const;
    bool Empty() const;
    void Clear();

private:
    mutable std::mutex lock_;
    bool enabled_ = false;
    std::vector<Page> pages_;
    std::vector<Entry> entries_;
    std::string current_;
    unsigned nextPage_ = 1;
    std::size_t dropped_ = 0;
};

// A page that never stops loading cannot make the log grow without end:
// transfers past this many are only counted.
inline constexpr std::size_t kMaxEntries = 10000;

std::int64_t NowMs();

// Headers of one message keep their order up to this many bytes (name, ": ",
// value and the line end); what follows is dropped.
inline constexpr std::size_t kMaxHeaderBytes = 16 * 1024;

// Collects what one libcurl easy transfer did: attach before
// curl_easy_perform, finish after. Installs the header and debug callbacks;
// a debug callback the client had is still called through `forward`.
class CurlRecorder {
public:
    using DebugFn = int (*)(CURL*, curl_infotype, char*, size_t, void*);

    void Attach(CURL* handle, DebugFn forward = nullptr, void* forwardData = nullptr);
    // The entry for the transfer that just ended with `result`.
    Entry Finish(CURL* handle, CURLcode result) const;

    // Whether the log wants entries at all (so that callers skip Attach).
    static bool Wanted() { return NetworkLog::Get().Enabled(); }

private:
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static int OnDebug(CURL* handle, curl_infotype type, char* data, size_t size, void* self);

    std::int64_t startedMs_ = 0;
    std::int64_t sentUs_ = -1;  // MonotonicUs when the request head went out
    std::string requestHead_;   // the last request head sent
    std::string responseHead_;  // the head of the last response received
    bool headComplete_ = false;
    DebugFn forward_ = nullptr;
    void* forwardData_ = nullptr;
};

// The entry for a transfer of `handle` that ended with `result`, from what
// libcurl knows and the heads the caller collected (the last request head
// sent, the head of the last response received, each as raw bytes).
// `startedMs`: when the request was issued. `sentToDoneUs`: the time from
// the request head going out to the end of the transfer, as the caller
// measured it (MonotonicUs), -1 when not known. libcurl counts its total
// from when the transfer was added, but the other marks from when it got a
// connection; with this anchor the time spent waiting for a connection
// (another transfer to the host still running) becomes the blocked phase.
// `unfinished`: the transfer is still under way (`result` is then CURLE_OK).
Entry EntryFromTransfer(CURL* handle, CURLcode result, const std::string& requestHead,
                        const std::string& responseHead, std::int64_t startedMs,
                        curl_off_t sentToDoneUs = -1, bool unfinished = false);

// A clock in microseconds that only goes forward, for the anchor above.
std::int64_t MonotonicUs();

// Splits a raw head ("GET / HTTP/1.1\r\nName: value\r\n...") into its first
// line and its headers; folded and malformed lines are kept as they can be.
std::pair<std::string, std::vector<Header>> ParseHead(const std::string& head);

}  // namespace netlog

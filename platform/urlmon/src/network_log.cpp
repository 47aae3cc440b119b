/*
 * Keeps a network log of pages and entries in one process-wide store guarded by a mutex, and
 * builds each entry from a finished libcurl easy handle. A CurlRecorder hooks a handle's header
 * and debug callbacks to gather the request head as sent and the last response head. Its Finish
 * passes those heads and its timing marks to EntryFromTransfer. That function reads libcurl's
 * info, parses and caps the heads, and turns libcurl's cumulative times into per-phase durations
 * through PhasesFromCumulative. Add files each entry under a page, creating one when none is
 * current, and counts entries refused past the cap.
 */
#include <urlmon/network_log.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

namespace netlog {

namespace {

// Microseconds to milliseconds: 1500 gives 1.5.
double Ms(curl_off_t us) { return static_cast<double>(us) / 1000.0; }

std::string Trim(std::string s) {
    const auto space = [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    };
    while (!s.empty() && space(s.back())) s.pop_back();
    std::size_t start = 0;
    while (start < s.size() && space(s[start])) ++start;
    return s.substr(start);
}

}  // namespace

double Phases::Total() const {
    // Negative phases mean "does not apply" and are skipped: dns -1, connect 20 and wait 30 total
    // 50.
    double total = 0;
    for (double phase : {blocked, dns, connect, send, wait, receive})
        if (phase > 0) total += phase;
    return total;
}

// libcurl reports each mark as time since the start, so each phase is its mark minus the previous
// one. For a TLS transfer with marks 5000, 15000, 40000, 41000, 90000 and total 100000 µs, the
// phases are dns 5, connect 35 (tcp 10 plus ssl 25), ssl 25, send 1, wait 49 and receive 10 ms.
Phases PhasesFromCumulative(const CumulativeTimes& t) {
    Phases p;
    if (t.queued >= 0) p.blocked = Ms(t.queued);

    curl_off_t prev = 0;
    bool stopped = false;
    // The time from the previous point to `mark`; on a failed transfer the
    // first point not reached takes the rest, and later points get nothing.
    auto step = [&](curl_off_t mark) -> curl_off_t {
        if (stopped) return -1;
        // A zero mark on a failed transfer was never reached, so it takes all time left to the
        // total and each later step returns -1.
        if (mark <= 0 && t.failed) {
            stopped = true;
            return std::max<curl_off_t>(0, t.total - prev);
        }
        const curl_off_t span = std::max<curl_off_t>(0, mark - prev);
        // prev never moves backwards, so a mark below an earlier one yields a zero span and does
        // not inflate the next.
        prev = std::max(prev, mark);
        return span;
    };

    // On a reused connection no lookup or connect happened, and dns, connect and ssl keep whatever
    // values Phases starts with.
    if (!t.reused) {
        const curl_off_t dns = step(t.nameLookup);
        const curl_off_t tcp = step(t.connect);
        const curl_off_t ssl = t.tls ? step(t.appConnect) : -1;
        p.dns = dns < 0 ? -1 : Ms(dns);
        // connect includes the TLS handshake, which is also reported on its own as ssl.
        p.connect = tcp < 0 ? -1 : Ms(tcp + std::max<curl_off_t>(ssl, 0));
        p.ssl = ssl < 0 ? -1 : Ms(ssl);
    }
    // Phases after a failure's stop point read 0, not -1.
    const auto nonNegative = [](curl_off_t span) { return span < 0 ? 0.0 : Ms(span); };
    p.send = nonNegative(step(t.preTransfer));
    p.wait = nonNegative(step(t.startTransfer));
    p.receive = nonNegative(step(t.total));
    return p;
}

// Steady clock, for intervals only; NowMs below is wall-clock time, for start timestamps. The two
// must not be subtracted from each other.
std::int64_t MonotonicUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Heap-allocated and never deleted, so no exit-time destructor runs.
NetworkLog& NetworkLog::Get() {
    // Never destroyed: the network thread may log a hop while the process exits.
    static NetworkLog& log = *new NetworkLog;
    return log;
}

void NetworkLog::Enable(bool on) {
    std::lock_guard<std::mutex> hold(lock_);
    enabled_ = on;
}

bool NetworkLog::Enabled() const {
    std::lock_guard<std::mutex> hold(lock_);
    return enabled_;
}

// Ids count up as page_0, page_1 and so on; a startedMs of 0 means now. The new page becomes
// current, so entries without a page id go to it.
std::string NetworkLog::BeginPage(std::string title, std::int64_t startedMs) {
    std::lock_guard<std::mutex> hold(lock_);
    Page page;
    page.id = "page_" + std::to_string(nextPage_++);
    page.title = std::move(title);
    page.startedMs = startedMs ? startedMs : NowMs();
    current_ = page.id;
    pages_.push_back(std::move(page));
    return current_;
}

// Returns the first page with this title, or creates one without making it current.
std::string NetworkLog::PageNamed(const std::string& title) {
    std::lock_guard<std::mutex> hold(lock_);
    for (const Page& page : pages_)
        if (page.title == title) return page.id;
    Page page;
    page.id = "page_" + std::to_string(nextPage_++);
    page.title = title;
    page.startedMs = NowMs();
    pages_.push_back(page);
    return page.id;
}

void NetworkLog::MarkCurrentPage(PageEvent event, std::int64_t atMs) {
    std::lock_guard<std::mutex> hold(lock_);
    for (Page& page : pages_) {
        if (page.id != current_) continue;
        double& mark = event == PageEvent::kContentLoaded ? page.onContentLoadMs : page.onLoadMs;
        // Only the first mark counts: a value already set (non-negative) is kept, and a time
        // before the page start is clamped to 0.
        if (mark < 0) mark = static_cast<double>(std::max<std::int64_t>(0, atMs - page.startedMs));
    }
}

void NetworkLog::Add(Entry entry) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!enabled_) return;
    // The cap is checked before anything else, so a refused entry creates no page.
    if (entries_.size() >= kMaxEntries) {
        ++dropped_;
        return;
    }
    if (entry.pageId.empty()) {
        // An entry before any page still belongs somewhere.
        if (current_.empty()) {
            // The fallback page is titled with the entry's URL and starts at the entry's start, or
            // now when that is 0.
            Page page;
            page.id = "page_" + std::to_string(nextPage_++);
            page.title = entry.url;
            page.startedMs = entry.startedMs ? entry.startedMs : NowMs();
            current_ = page.id;
            pages_.push_back(std::move(page));
        }
        entry.pageId = current_;
    }
    // A page starts no later than its first request.
    for (Page& page : pages_)
        if (page.id == entry.pageId && entry.startedMs && entry.startedMs < page.startedMs)
            page.startedMs = entry.startedMs;
    entries_.push_back(std::move(entry));
}

std::vector<Page> NetworkLog::Pages() const {
    std::lock_guard<std::mutex> hold(lock_);
    // Copies are returned, so callers read them without holding the lock.
    return pages_;
}

std::vector<Entry> NetworkLog::Entries() const {
    std::lock_guard<std::mutex> hold(lock_);
    return entries_;
}

std::size_t NetworkLog::Dropped() const {
    std::lock_guard<std::mutex> hold(lock_);
    return dropped_;
}

bool NetworkLog::Empty() const {
    std::lock_guard<std::mutex> hold(lock_);
    return entries_.empty();
}

void NetworkLog::Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    // nextPage_ is not reset, so page ids after a Clear keep counting; the enabled flag also stays
    // as it was.
    pages_.clear();
    entries_.clear();
    current_.clear();
    dropped_ = 0;
}

// The first line is the start line and a blank line ends the head. Bare LF endings are accepted. A
// line starting with a blank continues the previous value, and a line without a colon becomes a
// name with an empty value.
std::pair<std::string, std::vector<Header>> ParseHead(const std::string& head) {
    std::pair<std::string, std::vector<Header>> parsed;
    std::size_t pos = 0;
    bool first = true;
    while (pos < head.size()) {
        std::size_t end = head.find('\n', pos);
        if (end == std::string::npos) end = head.size();
        std::string line = head.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (first) {
            parsed.first = line;
            first = false;
            continue;
        }
        if (line.empty()) break;
        if ((line[0] == ' ' || line[0] == '\t') && !parsed.second.empty()) {
            parsed.second.back().second += " " + Trim(line);  // folded
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            parsed.second.emplace_back(Trim(line), "");
        else
            parsed.second.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
    return parsed;
}

namespace {

// Whole header lines up to the cap.
std::vector<Header> CapHeaders(std::vector<Header> headers) {
    std::size_t used = 0;
    std::size_t keep = 0;
    for (; keep < headers.size(); ++keep) {
        // Each header costs its name and value plus 4 bytes for ": " and CRLF; the header that
        // crosses the cap is dropped along with every one after it.
        used += headers[keep].first.size() + headers[keep].second.size() + 4;
        if (used > kMaxHeaderBytes) break;
    }
    headers.resize(keep);
    return headers;
}

std::string VersionText(long version) {
    switch (version) {
        case CURL_HTTP_VERSION_1_0:
            return "HTTP/1.0";
        case CURL_HTTP_VERSION_1_1:
            return "HTTP/1.1";
        case CURL_HTTP_VERSION_2_0:
            return "HTTP/2";
        case CURL_HTTP_VERSION_3:
            return "HTTP/3";
        default:
            // An unknown version gives "", and EntryFromTransfer then takes the version from the
            // status or request line.
            return "";
    }
}

curl_off_t TimeInfo(CURL* handle, CURLINFO info) {
    curl_off_t value = 0;
    // A failed query gives 0, which PhasesFromCumulative reads as a mark not reached.
    return curl_easy_getinfo(handle, info, &value) == CURLE_OK ? value : 0;
}

}  // namespace

// Resets all gathered state, so one recorder can serve successive transfers. It replaces the
// handle's header callback and wraps any debug callback, which still gets every call through
// forward_.
void CurlRecorder::Attach(CURL* handle, DebugFn forward, void* forwardData) {
    startedMs_ = NowMs();
    sentUs_ = -1;
    requestHead_.clear();
    responseHead_.clear();
    headComplete_ = false;
    forward_ = forward;
    forwardData_ = forwardData;
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &CurlRecorder::OnHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    // The request head as sent reaches us only through the debug callback.
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, &CurlRecorder::OnDebug);
    curl_easy_setopt(handle, CURLOPT_DEBUGDATA, this);
}

size_t CurlRecorder::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* recorder = static_cast<CurlRecorder*>(self);
    const size_t bytes = size * count;
    // Each response (1xx ones and a proxy's included) starts anew; the
    // entry shows the last. Lines after a complete head are trailers.
    if (bytes >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        recorder->responseHead_.clear();
        recorder->headComplete_ = false;
    } else if (recorder->headComplete_) {
        return bytes;
    }
    // Each head is bounded at four times the header cap to limit memory, and chunks beyond it are
    // dropped.
    if (recorder->responseHead_.size() < 4 * kMaxHeaderBytes)
        recorder->responseHead_.append(data, bytes);
    // A chunk that is only CRLF or LF is the blank line that ends the head.
    if (bytes <= 2 && (bytes == 0 || data[0] == '\r' || data[0] == '\n'))
        recorder->headComplete_ = true;
    return bytes;
}

int CurlRecorder::OnDebug(CURL* handle, curl_infotype type, char* data, size_t size, void* self) {
    auto* recorder = static_cast<CurlRecorder*>(self);
    if (type == CURLINFO_HEADER_OUT) {
        // A head may come in pieces; a complete one before it was an earlier
        // request on this handle.
        std::string& head = recorder->requestHead_;
        // A chunk arriving after a head that ended in a blank line begins a new request, so only
        // the last request's head and send time are kept.
        const bool fresh =
            head.empty() || (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0);
        if (fresh) {
            head.clear();
            recorder->sentUs_ = MonotonicUs();
        }
        if (head.size() < 4 * kMaxHeaderBytes) head.append(data, size);
    }
    if (recorder->forward_)
        return recorder->forward_(handle, type, data, size, recorder->forwardData_);
    return 0;
}

Entry CurlRecorder::Finish(CURL* handle, CURLcode result) const {
    // A duration of -1 tells EntryFromTransfer that no head was seen sent.
    return EntryFromTransfer(handle, result, requestHead_, responseHead_, startedMs_,
                             sentUs_ < 0 ? -1 : MonotonicUs() - sentUs_);
}

Entry EntryFromTransfer(CURL* handle, CURLcode result, const std::string& requestHead,
                        const std::string& responseHead, std::int64_t startedMs,
                        curl_off_t sentToDoneUs, bool unfinished) {
    Entry entry;
    entry.unfinished = unfinished;
    entry.startedMs = startedMs;
    char* text = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &text) == CURLE_OK && text)
        entry.url = text;
    text = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_METHOD, &text) == CURLE_OK && text)
        entry.method = text;

    auto request = ParseHead(requestHead);
    entry.requestHeaders = CapHeaders(std::move(request.second));
    entry.requestHeadersSize = static_cast<std::int64_t>(requestHead.size());
    entry.requestBodySize = TimeInfo(handle, CURLINFO_SIZE_UPLOAD_T);

    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    entry.status = status;
    long version = 0;
    curl_easy_getinfo(handle, CURLINFO_HTTP_VERSION, &version);
    entry.httpVersion = VersionText(version);
    if (!responseHead.empty()) {
        auto response = ParseHead(responseHead);
        // "HTTP/1.1 200 OK": the reason follows the second blank.
        const std::string& line = response.first;
        // For "HTTP/1.1 200 OK" the blanks sit at 8 and 12, so the status text is "OK".
        const std::size_t first = line.find(' ');
        const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        if (second != std::string::npos) entry.statusText = line.substr(second + 1);
        if (entry.httpVersion.empty() && first != std::string::npos)
            entry.httpVersion = line.substr(0, first);
        entry.responseHeaders = CapHeaders(std::move(response.second));
        entry.responseHeadersSize = static_cast<std::int64_t>(responseHead.size());
    }
    if (entry.httpVersion.empty()) {
        // Last fallback is the request line's last word: "GET / HTTP/1.1" gives "HTTP/1.1".
        const std::size_t end = request.first.rfind(' ');
        if (end != std::string::npos) entry.httpVersion = request.first.substr(end + 1);
    }
    // With no status there was no response, so the body size is -1 rather than 0.
    entry.bodySize = status ? TimeInfo(handle, CURLINFO_SIZE_DOWNLOAD_T) : -1;

    text = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &text) == CURLE_OK && text)
        entry.mimeType = text;
    text = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &text) == CURLE_OK && text)
        entry.redirectUrl = text;
    text = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_PRIMARY_IP, &text) == CURLE_OK && text)
        entry.serverIp = text;
    curl_easy_getinfo(handle, CURLINFO_PRIMARY_PORT, &entry.serverPort);
    long localPort = 0;
    curl_easy_getinfo(handle, CURLINFO_LOCAL_PORT, &localPort);
    // The local port stands for the connection, so entries sharing one connection show the same
    // value.
    if (localPort > 0) entry.connection = std::to_string(localPort);

    CumulativeTimes times;
    times.nameLookup = TimeInfo(handle, CURLINFO_NAMELOOKUP_TIME_T);
    times.connect = TimeInfo(handle, CURLINFO_CONNECT_TIME_T);
    times.appConnect = TimeInfo(handle, CURLINFO_APPCONNECT_TIME_T);
    times.preTransfer = TimeInfo(handle, CURLINFO_PRETRANSFER_TIME_T);
    times.startTransfer = TimeInfo(handle, CURLINFO_STARTTRANSFER_TIME_T);
    times.total = TimeInfo(handle, CURLINFO_TOTAL_TIME_T);
    // The phase under way when the transfer failed, or when it was logged
    // unfinished, takes the rest of the time.
    times.failed = result != CURLE_OK || unfinished;
    // Suppose total is 120000, preTransfer 20000 and the send-to-done time 80000 µs. The transfer
    // itself then took 100000, so 20000 counts as queued and the total becomes 100000.
    if (sentToDoneUs >= 0 && times.preTransfer > 0) {
        // From getting a connection to the end, against libcurl's total from
        // the start: the difference is the wait for a connection.
        const curl_off_t single = times.preTransfer + sentToDoneUs;
        times.queued = std::max<curl_off_t>(0, times.total - single);
        times.total -= times.queued;
    }
    // Only these two casings of the scheme count as TLS.
    times.tls = entry.url.rfind("https:", 0) == 0 || entry.url.rfind("HTTPS:", 0) == 0;
    long newConnections = 0;
    curl_easy_getinfo(handle, CURLINFO_NUM_CONNECTS, &newConnections);
    // A request that went out without opening a connection used an old one.
    times.reused = newConnections == 0 && times.preTransfer > 0;
    entry.reused = times.reused;
    entry.phases = PhasesFromCumulative(times);

    if (result != CURLE_OK) {
        entry.failed = true;
        entry.failure.curlCode = result;
        entry.failure.message = curl_easy_strerror(result);
    }
    return entry;
}

}  // namespace netlog

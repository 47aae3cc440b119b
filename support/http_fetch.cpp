#include "http_fetch.h"

#include <kernel/error.h>
#include <urlmon/network_log.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "curl_global.h"
#include "transfer_cancel.h"

namespace {

constexpr long kDefaultStallSeconds = 60;

long StallSecondsFromEnvironment() {
    const char* text = std::getenv("NETDIAG_STALL_SECONDS");
    if (!text || !*text) return kDefaultStallSeconds;
    char* end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    return (*end == '\0' && seconds > 0) ? seconds : kDefaultStallSeconds;
}

std::atomic<long> g_stallSeconds{StallSecondsFromEnvironment()};

// Room for a reply of announced length is made once, up to this size, so
// that a large body is not copied over and over as it grows. A bogus length
// costs at most this much memory.
constexpr curl_off_t kMaxReserve = 128 << 20;

struct ReplySink {
    HttpExchange* exchange;
    CURL* handle;
    bool reserved;
};

size_t AppendReply(char* data, size_t size, size_t count, void* userdata) {
    auto* sink = static_cast<ReplySink*>(userdata);
    const size_t bytes = size * count;
    std::string& reply = sink->exchange->reply;
    try {
        if (!sink->reserved) {
            sink->reserved = true;
            curl_off_t length = -1;
            if (curl_easy_getinfo(sink->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
                    CURLE_OK &&
                length > 0)
                reply.reserve(reply.size() + static_cast<size_t>(std::min(length, kMaxReserve)));
        }
        reply.append(data, bytes);
    } catch (const std::bad_alloc&) {
        return 0;  // out of memory: the transfer ends with a write error
    }
    return bytes;
}

// Lets a shutdown abort transfers that would otherwise keep a worker alive.
int CheckCancel(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return TransfersCancelled() ? 1 : 0;
}

// libcurl's verbose trace, sent to the debugger output instead of standard
// error; only texts and headers, never body bytes.
int TraceToDebugger(CURL*, curl_infotype type, char* data, size_t size, void*) {
    static const char* const prefixes[] = {"* ", "< ", "> "};
    if (type != CURLINFO_TEXT && type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT)
        return 0;
    std::string line = "curl: ";
    line += prefixes[type];
    line.append(data, size);
    OutputDebugStringA(line.c_str());
    return 0;
}

bool TraceWanted() {
    static const bool wanted = std::getenv("NETDIAG_CURL_TRACE") != nullptr;
    return wanted;
}

}  // namespace

void SetTransferStallSeconds(long seconds) {
    g_stallSeconds.store(seconds > 0 ? seconds : kDefaultStallSeconds);
}

long TransferStallSeconds() { return g_stallSeconds.load(); }

CHttpFetch::CHttpFetch() {
    CurlGlobal::Get();
    m_hCurl = curl_easy_init();
}

CHttpFetch::~CHttpFetch() {
    if (m_hCurl) curl_easy_cleanup(m_hCurl);
}

// Options every request sets after the reset besides URL, method and the
// reply sink: the trace switch and the guards against a stalled server and
// a shutdown. None of them changes what a server sees.
void CHttpFetch::ApplyCommonOptions() {
    if (TraceWanted()) {
        curl_easy_setopt(m_hCurl, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(m_hCurl, CURLOPT_DEBUGFUNCTION, TraceToDebugger);
    }

    const long stall = TransferStallSeconds();
    curl_easy_setopt(m_hCurl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_hCurl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(m_hCurl, CURLOPT_LOW_SPEED_TIME, stall);
    curl_easy_setopt(m_hCurl, CURLOPT_CONNECTTIMEOUT, stall);
    curl_easy_setopt(m_hCurl, CURLOPT_XFERINFOFUNCTION, CheckCancel);
    curl_easy_setopt(m_hCurl, CURLOPT_NOPROGRESS, 0L);
    // Fewer, larger reads for big bodies; the server sees no difference.
    curl_easy_setopt(m_hCurl, CURLOPT_BUFFERSIZE, 512L * 1024);
}

CURLcode CHttpFetch::Run(HttpExchange* exchange) {
    if (TransfersCancelled()) return CURLE_ABORTED_BY_CALLBACK;
    ReplySink sink{exchange, m_hCurl, false};
    curl_easy_setopt(m_hCurl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(m_hCurl, CURLOPT_WRITEFUNCTION, AppendReply);
    // While a run traces the network, the checks' requests are on its time
    // line too, as a page of their own.
    netlog::CurlRecorder recorder;
    const bool traced = netlog::CurlRecorder::Wanted();
    if (traced) recorder.Attach(m_hCurl, TraceWanted() ? TraceToDebugger : nullptr);
    const CURLcode result = curl_easy_perform(m_hCurl);
    if (traced) {
        netlog::NetworkLog& log = netlog::NetworkLog::Get();
        netlog::Entry entry = recorder.Finish(m_hCurl, result);
        entry.pageId = log.PageNamed(kChecksPageTitle);
        log.Add(std::move(entry));
    }
    long code = 0;
    if (curl_easy_getinfo(m_hCurl, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code > 0)
        exchange->status = static_cast<LONG>(code);
    return result;
}

CURLcode CHttpFetch::Perform(HttpExchange* exchange, BOOL post) {
    if (!exchange || exchange->url.empty()) return CURLE_GOT_NOTHING;
    if (!m_hCurl) return CURLE_BAD_FUNCTION_ARGUMENT;
    curl_easy_reset(m_hCurl);

    std::string body;  // libcurl does not copy POSTFIELDS: lives until the end
    if (!post) {
        const std::string url =
            exchange->params.empty() ? exchange->url : exchange->url + "?" + exchange->params;
        curl_easy_setopt(m_hCurl, CURLOPT_URL, url.c_str());  // URL is copied
        curl_easy_setopt(m_hCurl, CURLOPT_POST, 0L);
    } else {
        curl_easy_setopt(m_hCurl, CURLOPT_URL, exchange->url.c_str());
        // Without a body libcurl would read one from standard input: send an
        // empty one instead.
        body = exchange->params;
        curl_easy_setopt(m_hCurl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(m_hCurl, CURLOPT_POST, 1L);
    }
    ApplyCommonOptions();
    return Run(exchange);
}

CURLcode CHttpFetch::Request(std::string url, std::string& reply, const char* params, bool post) {
    if (url.empty()) return CURLE_GOT_NOTHING;
    if (!m_hCurl) return CURLE_BAD_FUNCTION_ARGUMENT;
    curl_easy_reset(m_hCurl);

    if (!post) {
        const std::string full = url + (params ? params : "");
        curl_easy_setopt(m_hCurl, CURLOPT_URL, full.c_str());
        curl_easy_setopt(m_hCurl, CURLOPT_POST, 0L);
    } else {
        curl_easy_setopt(m_hCurl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(m_hCurl, CURLOPT_POSTFIELDS, params ? params : "");
        curl_easy_setopt(m_hCurl, CURLOPT_POST, 1L);
    }
    HttpExchange exchange;
    ApplyCommonOptions();
    const CURLcode result = Run(&exchange);
    reply = std::move(exchange.reply);
    return result;
}

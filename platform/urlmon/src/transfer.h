// One request of a protocol object, as the network thread and the binding's
// thread share it. The network thread fills in hops and queues events; the
// protocol object takes the events on the binding's thread (Continue).
#pragma once

#include <curl/curl.h>
#include <kernel/error.h>
#include <urlmon/protocol.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace urlmon {

// One request and its reply: the facts of one hop of a transfer, final once
// published in an event. Everything a later per-transfer log needs (timings,
// address, header sizes) is gathered here at the end of the hop.
struct Hop {
    std::string url;
    std::string method;
    std::string requestHead;   // exact bytes sent, request line to blank line
    std::string responseHead;  // as received, status line to blank line
    long status = 0;
    std::string redirectTo;  // the next hop's address, for a followed redirect
    std::vector<std::string> setCookies;
    std::vector<bool> cookieAccepted;  // one per setCookies entry
    std::string p3p;                   // the P3P header's value, if any
    std::string contentType;           // without parameters
    long long contentLength = -1;
    // From libcurl at the end of the hop.
    std::string primaryIp;
    long primaryPort = 0;
    long long requestHeaderBytes = 0;
    long long responseHeaderBytes = 0;
    double nameLookupSeconds = 0, connectSeconds = 0, tlsSeconds = 0, firstByteSeconds = 0,
           totalSeconds = 0;
};

struct Event {
    enum class Kind {
        kRequestSent,  // the hop's request went out
        kRedirect,     // the hop's reply is a redirect that is followed
        kResponse,     // the final reply's head; the body follows
        kData,         // more body bytes are in the cache file
        kDone,         // the transfer ended with `result`
    };
    Kind kind;
    std::shared_ptr<const Hop> hop;
    HRESULT result = S_OK;
    DWORD error = 0;
};

struct Transfer {
    // Set before the transfer is handed to the network thread.
    std::string url;
    std::string method = "GET";
    std::string body;
    bool hasBody = false;
    std::vector<std::string> extraHeaders;  // "Name: value"

    // The sink to Switch with; cleared on Terminate. Guarded by `mutex`,
    // which is held while Switch runs, so that it never outlives the sink.
    std::mutex mutex;
    IInternetProtocolSink* sink = nullptr;
    PROTOCOLDATA switchData{PI_FORCE_ASYNC, 0, nullptr, 0};
    bool switchPending = false;
    std::deque<Event> events;
    bool finished = false;  // a kDone event was queued

    // The body file: written by the network thread, read on the binding's
    // thread. `bodyBytes` is what has been written so far.
    int fd = -1;
    std::string cachePath;
    std::atomic<unsigned long long> bodyBytes{0};
    std::atomic<bool> bodyComplete{false};
    std::atomic<bool> cancelled{false};

    ~Transfer();

    // Network thread: queues `event` (a kDone only once, nothing after it)
    // and asks for a Continue unless one is pending.
    void Queue(Event event);
};

// The network thread: starts the transfer's first hop; the transfer is then
// driven until its kDone event.
void StartTransfer(std::shared_ptr<Transfer> transfer);
// Stops a running transfer; no event of it is queued afterwards.
void CancelTransfer(std::shared_ptr<Transfer> transfer);

// The result and WinInet error number for a failed transfer.
void FailureFromCurl(CURLcode code, HRESULT* result, DWORD* error);

}  // namespace urlmon

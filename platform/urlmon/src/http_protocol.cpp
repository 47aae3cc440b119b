// The built-in http/https protocol object: one per request. Start runs on the
// binding's thread and hands the request to the network thread; what the
// network thread learns comes back as events, which Continue turns into sink
// notifications on the binding's thread.
#include "http_protocol.h"

#include <com/activation.h>
#include <com/builtin_class.h>
#include <com/ref_counted.h>
#include <com/service_provider.h>
#include <com/task_memory.h>
#include <kernel/global_memory.h>
#include <kernel/utf8.h>
#include <unistd.h>
#include <urlmon/http_info.h>
#include <urlmon/negotiate.h>
#include <urlmon/protocol.h>
#include <urlmon/session.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstring>
#include <mutex>

#include "transfer.h"

namespace urlmon {
namespace {

// Returns false when the text is too short, so the compare never reads past the end.
bool StartsWithNoCase(const std::string& text, std::size_t at, const std::string& prefix) {
    if (text.size() < at + prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// Values of header `name` in a CRLF head, in order (the first line, the
// request or status line, is skipped).
std::vector<std::string> HeaderValues(const std::string& head, const std::string& name) {
    std::vector<std::string> values;
    std::size_t pos = head.find("\r\n");
    while (pos != std::string::npos) {
        std::size_t start = pos + 2;
        std::size_t end = head.find("\r\n", start);
        // Stops at the blank line that ends the head, so body text is never matched. Values are
        // trimmed of spaces and tabs: "X:  a=1 \r\n" gives "a=1".
        if (end == std::string::npos || end == start) break;
        // The colon is part of the match, so asking for "Date" does not match a "Date-Time:" line.
        if (StartsWithNoCase(head, start, name + ":")) {
            std::string value = head.substr(start + name.size() + 1, end - start - name.size() - 1);
            std::size_t first = value.find_first_not_of(" \t");
            std::size_t last = value.find_last_not_of(" \t");
            values.push_back(first == std::string::npos ? ""
                                                        : value.substr(first, last - first + 1));
        }
        pos = end;
    }
    return values;
}

// Names the header behind each HTTP_QUERY code that QueryInfo answers from header lines. Any other
// code gets nullptr, which QueryInfo turns into E_INVALIDARG.
const char* HeaderName(DWORD code) {
    switch (code) {
        case HTTP_QUERY_CONTENT_TYPE:
            return "Content-Type";
        case HTTP_QUERY_CONTENT_LENGTH:
            return "Content-Length";
        case HTTP_QUERY_DATE:
            return "Date";
        case HTTP_QUERY_LAST_MODIFIED:
            return "Last-Modified";
        case HTTP_QUERY_CONNECTION:
            return "Connection";
        case HTTP_QUERY_ACCEPT:
            return "Accept";
        case HTTP_QUERY_ACCEPT_LANGUAGE:
            return "Accept-Language";
        case HTTP_QUERY_CONTENT_ENCODING:
            return "Content-Encoding";
        case HTTP_QUERY_LOCATION:
            return "Location";
        case HTTP_QUERY_REFERER:
            return "Referer";
        case HTTP_QUERY_SERVER:
            return "Server";
        case HTTP_QUERY_USER_AGENT:
            return "User-Agent";
        case HTTP_QUERY_SET_COOKIE:
            return "Set-Cookie";
        case HTTP_QUERY_COOKIE:
            return "Cookie";
        case HTTP_QUERY_HOST:
            return "Host";
        default:
            return nullptr;
    }
}

// The three parts of a request or status line.
std::vector<std::string> FirstLineParts(const std::string& head) {
    // The line is split at the first two spaces only, so a status text with spaces stays whole:
    // "HTTP/1.1 404 Not Found" gives "HTTP/1.1", "404" and "Not Found". A line with no space
    // yields a single part.
    std::string line = head.substr(0, head.find("\r\n"));
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (int i = 0; i < 2; ++i) {
        std::size_t space = line.find(' ', start);
        if (space == std::string::npos) break;
        parts.push_back(line.substr(start, space - start));
        start = space + 1;
    }
    parts.push_back(line.substr(start));
    return parts;
}

// Copies the text plus a terminating zero, and *size reports the length without the zero in both
// outcomes. For "abc", a buffer of 4 succeeds with *size 3. A smaller buffer gets *size 3 and
// ERROR_INSUFFICIENT_BUFFER, so callers allocate *size + 1. The length is capped below UINT_MAX so
// that adding 1 cannot wrap.
HRESULT CopyAnswer(const std::string& text, LPVOID buffer, DWORD* size) {
    DWORD needed = static_cast<DWORD>(std::min<std::size_t>(text.size(), UINT_MAX - 1));
    if (!buffer || *size < needed + 1) {
        *size = needed;
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, text.data(), needed);
    static_cast<char*>(buffer)[needed] = '\0';
    *size = needed;
    return S_OK;
}

// Returns the authority, with user info and port included, or the text from the start when there
// is no "://".
std::string HostOf(const std::string& url) {
    std::size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    std::size_t end = url.find_first_of("/?#", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Saturates at ULONG_MAX instead of wrapping when a byte count outgrows ULONG.
ULONG Clamp(unsigned long long value) {
    return static_cast<ULONG>(std::min<unsigned long long>(value, ULONG_MAX));
}

// Reads the request body the binding offers: the first cbstgmedData bytes of
// a block, or the rest of a stream.
bool ReadBody(const BINDINFO& info, std::string* body) {
    const STGMEDIUM& medium = info.stgmedData;
    if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal) {
        // The declared length is limited to the block's real size.
        SIZE_T size = std::min<SIZE_T>(info.cbstgmedData, GlobalSize(medium.hGlobal));
        const void* bytes = GlobalLock(medium.hGlobal);
        // A failed lock is an error only when there were bytes to copy.
        if (!bytes) return size == 0;
        body->assign(static_cast<const char*>(bytes), size);
        GlobalUnlock(medium.hGlobal);
        return true;
    }
    if (medium.tymed == TYMED_ISTREAM && medium.pstm) {
        // Taken from where the stream stands, and the stream put back there:
        // the body is the caller's, and others may read it after us.
        LARGE_INTEGER zero{};
        ULARGE_INTEGER start{};
        bool rewind = SUCCEEDED(medium.pstm->Seek(zero, STREAM_SEEK_CUR, &start));
        char chunk[16384];
        HRESULT hr = S_OK;
        for (;;) {
            ULONG read = 0;
            hr = medium.pstm->Read(chunk, sizeof chunk, &read);
            if (FAILED(hr)) break;
            body->append(chunk, read);
            // Stops at S_FALSE or at a zero-byte read. A failed Read fails the body, but the bytes
            // read so far stay in *body.
            if (hr == S_FALSE || read == 0) break;
        }
        if (rewind) {
            LARGE_INTEGER back{};
            back.QuadPart = static_cast<LONGLONG>(start.QuadPart);
            medium.pstm->Seek(back, STREAM_SEEK_SET, nullptr);
        }
        return SUCCEEDED(hr);
    }
    // Any other medium, or none, means an empty body, which is not an error.
    return true;
}

// One object per request. Start builds a Transfer and hands it to the network thread, which queues
// Events in transfer_->events and asks the sink to Switch. Continue, on the binding's thread,
// drains those events into sink calls. Read serves body bytes from the transfer's file as
// bodyBytes grows, and Terminate drops the object's links to the client.
class HttpProtocol final
    : public com::RefCounted<IInternetProtocol, IInternetPriority, IWinInetHttpInfo> {
public:
    explicit HttpProtocol(bool secure) : secure_(secure) {}

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** object) override {
        IUnknown* found = nullptr;
        if (riid == IID_IUnknown || riid == IID_IInternetProtocolRoot ||
            riid == IID_IInternetProtocol)
            found = static_cast<IInternetProtocol*>(this);
        else if (riid == IID_IInternetPriority)
            found = static_cast<IInternetPriority*>(this);
        else if (riid == IID_IWinInetInfo || riid == IID_IWinInetHttpInfo)
            found = static_cast<IWinInetHttpInfo*>(this);
        return com::HandOut(found, object);
    }

    // IInternetProtocolRoot
    HRESULT Start(LPCWSTR url, IInternetProtocolSink* sink, IInternetBindInfo* bindInfo, DWORD,
                  HANDLE_PTR) override {
        if (!url || !sink || !bindInfo) return E_INVALIDARG;
        // A second Start on the same object is refused.
        if (transfer_) return E_UNEXPECTED;
        std::string address = utf8::FromWide(url);
        bool http = StartsWithNoCase(address, 0, "http://");
        bool https = StartsWithNoCase(address, 0, "https://");
        // Only absolute http or https URLs with a host are accepted. Spaces, tabs and line breaks
        // are refused, because they could split the request line.
        if (!(http || https) || HostOf(address).empty() ||
            address.find_first_of(" \r\n\t") != std::string::npos)
            return INET_E_INVALID_URL;

        auto transfer = std::make_shared<Transfer>();
        transfer->url = address;
        DWORD flags = 0;
        BINDINFO info{};
        info.cbSize = sizeof info;
        HRESULT hr = bindInfo->GetBindInfo(&flags, &info);
        if (FAILED(hr)) return hr;
        switch (info.dwBindVerb) {
            case BINDVERB_GET:
                transfer->method = "GET";
                break;
            case BINDVERB_POST:
                transfer->method = "POST";
                break;
            case BINDVERB_PUT:
                transfer->method = "PUT";
                break;
            case BINDVERB_CUSTOM: {
                std::string verb = info.szCustomVerb ? utf8::FromWide(info.szCustomVerb) : "";
                // A custom verb is kept only when it is all letters: "PROPFIND" is kept, while
                // "GET /x" falls back to GET.
                bool token = !verb.empty() && std::all_of(verb.begin(), verb.end(), [](char c) {
                    return std::isalpha(static_cast<unsigned char>(c));
                });
                transfer->method = token ? verb : "GET";
                break;
            }
            default:
                transfer->method = "GET";
                break;
        }
        // Every method other than GET is marked as carrying a body, even an empty one. BINDINFO is
        // released on both the failure path and the success path.
        if (transfer->method != "GET") {
            transfer->hasBody = true;
            if (!ReadBody(info, &transfer->body)) {
                ReleaseBindInfo(&info);
                return INET_E_CANNOT_LOAD_DATA;
            }
        }
        ReleaseBindInfo(&info);

        // These references are held until Terminate.
        sink_ = sink;
        sink_->AddRef();
        bindInfo_ = bindInfo;
        bindInfo_->AddRef();
        IServiceProvider* provider = nullptr;
        if (SUCCEEDED(
                sink->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&provider))) &&
            provider) {
            // IHttpNegotiate is optional and is reached through the sink's service provider. When
            // it is absent, negotiate_ stays null.
            provider->QueryService(IID_IHttpNegotiate, IID_IHttpNegotiate,
                                   reinterpret_cast<void**>(&negotiate_));
            provider->Release();
        }
        if (negotiate_) {
            LPWSTR additional = nullptr;
            // A client that fails here still gets its request: the negotiation
            // only adds headers.
            if (SUCCEEDED(negotiate_->BeginningTransaction(url, nullptr, 0, &additional)) &&
                additional)
                AddHeaders(utf8::FromWide(additional), *transfer);
            CoTaskMemFree(additional);
        }
        {
            // url_ is set under stateMutex_ because QueryOption may read it from another thread.
            std::lock_guard lock(stateMutex_);
            url_ = address;
        }
        // The network thread calls Switch through this pointer. Terminate clears it under the
        // transfer's mutex before releasing the sink.
        transfer->sink = sink_;
        transfer_ = transfer;
        StartTransfer(transfer);
        return S_OK;
    }

    HRESULT Continue(PROTOCOLDATA*) override {
        if (!transfer_) return E_UNEXPECTED;
        // A sink callback that calls Continue again returns at once, and the outer loop picks up
        // whatever events were queued meanwhile.
        if (continuing_) return S_OK;  // the outer call takes the new events
        continuing_ = true;
        // Kept alive while the sink may drop its reference from a callback.
        AddRef();
        for (;;) {
            std::deque<Event> events;
            {
                std::lock_guard lock(transfer_->mutex);
                // switchPending is cleared under the same lock as the swap, so an event queued
                // after this point asks for a fresh Switch.
                transfer_->switchPending = false;
                events.swap(transfer_->events);
            }
            if (events.empty()) break;
            for (Event& event : events) {
                // The loop stops as soon as a callback has terminated the binding and sink_ is
                // null.
                if (!sink_) break;
                Deliver(event);
            }
            if (!sink_) break;
        }
        continuing_ = false;
        // Released last, because this call may destroy the object.
        Release();
        return S_OK;
    }

    HRESULT Abort(HRESULT reason, DWORD) override {
        if (!transfer_) return E_UNEXPECTED;
        {
            std::lock_guard lock(transfer_->mutex);
            // A transfer that has already finished queues nothing more. Otherwise a kDone is
            // queued with the caller's failure, or E_ABORT when the reason is not a failure, and
            // Continue delivers it after the Switch.
            if (!transfer_->finished) {
                transfer_->finished = true;
                transfer_->events.push_back({Event::Kind::kDone, nullptr,
                                             FAILED(reason) ? reason : E_ABORT,
                                             ERROR_INTERNET_OPERATION_CANCELLED});
                if (transfer_->sink && !transfer_->switchPending) {
                    transfer_->switchPending = true;
                    transfer_->sink->Switch(&transfer_->switchData);
                }
            }
        }
        // Cancelling happens after the lock is released.
        CancelTransfer(transfer_);
        return S_OK;
    }

    // Repeat calls are harmless, since each pointer is nulled after its release. transfer_ itself
    // is kept, so Read can still serve bytes already written.
    HRESULT Terminate(DWORD) override {
        if (transfer_) {
            {
                std::lock_guard lock(transfer_->mutex);
                transfer_->sink = nullptr;
            }
            CancelTransfer(transfer_);
        }
        if (negotiate_) negotiate_->Release();
        if (bindInfo_) bindInfo_->Release();
        if (sink_) sink_->Release();
        negotiate_ = nullptr;
        bindInfo_ = nullptr;
        sink_ = nullptr;
        return S_OK;
    }

    HRESULT Suspend() override { return E_NOTIMPL; }
    HRESULT Resume() override { return E_NOTIMPL; }

    // IInternetProtocol
    HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
        if (read) *read = 0;
        if (!transfer_) return E_UNEXPECTED;
        if (!buffer && size) return E_INVALIDARG;
        // Serves bytes from the transfer's file at readPosition_, never past bodyBytes. For
        // example, with bodyBytes 10, the body complete and the position at 4, a 100-byte Read
        // returns 6 bytes and S_FALSE.
        unsigned long long available = transfer_->bodyBytes.load();
        bool complete = transfer_->bodyComplete.load();
        // E_PENDING means the reader has caught up while more data is on its way.
        if (readPosition_ >= available) return complete ? S_FALSE : E_PENDING;
        ULONG want =
            static_cast<ULONG>(std::min<unsigned long long>(size, available - readPosition_));
        ssize_t got = 0;
        do {
            got = ::pread(transfer_->fd, buffer, want, static_cast<off_t>(readPosition_));
        } while (got < 0 && errno == EINTR);
        if (got < 0) return INET_E_DATA_NOT_AVAILABLE;
        readPosition_ += static_cast<unsigned long long>(got);
        if (read) *read = static_cast<ULONG>(got);
        return complete && readPosition_ >= available ? S_FALSE : S_OK;
    }
    HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_FAIL; }
    HRESULT LockRequest(DWORD) override { return S_OK; }
    HRESULT UnlockRequest() override { return S_OK; }

    // IInternetPriority
    HRESULT SetPriority(LONG priority) override {
        priority_ = priority;
        return S_OK;
    }
    HRESULT GetPriority(LONG* priority) override {
        if (!priority) return E_INVALIDARG;
        *priority = priority_;
        return S_OK;
    }

    // IWinInetInfo
    HRESULT QueryOption(DWORD option, LPVOID buffer, DWORD* size) override {
        if (!size) return E_INVALIDARG;
        // INTERNET_OPTION_URL is the only option answered, and it follows redirects.
        if (option != INTERNET_OPTION_URL) return E_INVALIDARG;
        std::lock_guard lock(stateMutex_);
        if (url_.empty()) return HRESULT_FROM_WIN32(ERROR_HTTP_HEADER_NOT_FOUND);
        return CopyAnswer(url_, buffer, size);
    }

    // IWinInetHttpInfo
    HRESULT QueryInfo(DWORD option, LPVOID buffer, DWORD* size, DWORD* index, DWORD*) override {
        if (!size) return E_INVALIDARG;
        std::shared_ptr<const Hop> hop;
        {
            std::lock_guard lock(stateMutex_);
            // A copy of the shared pointer keeps the hop alive while it is read, even if Deliver
            // installs a newer one meanwhile.
            hop = current_;
        }
        auto notFound = [&] {
            *size = 0;
            return HRESULT_FROM_WIN32(ERROR_HTTP_HEADER_NOT_FOUND);
        };
        if (!hop) return notFound();
        bool request = (option & HTTP_QUERY_FLAG_REQUEST_HEADERS) != 0;
        bool number = (option & HTTP_QUERY_FLAG_NUMBER) != 0;
        DWORD code = option & HTTP_QUERY_HEADER_MASK;
        const std::string& head = request ? hop->requestHead : hop->responseHead;
        // The request method is answered even when the head is empty.
        if (head.empty() && code != HTTP_QUERY_REQUEST_METHOD) return notFound();
        std::string text;
        switch (code) {
            case HTTP_QUERY_RAW_HEADERS_CRLF:
                text = head;
                break;
            case HTTP_QUERY_RAW_HEADERS: {
                // The closing blank line is dropped and each CRLF becomes '\0', with one more '\0'
                // at the end: "A\r\nB\r\n\r\n" gives "A\0B\0".
                std::size_t end = head.rfind("\r\n\r\n");
                std::string lines = head.substr(0, end == std::string::npos ? head.size() : end);
                std::size_t pos = 0;
                while ((pos = lines.find("\r\n", pos)) != std::string::npos)
                    lines.replace(pos, 2, 1, '\0');
                text = lines + std::string(1, '\0');
                break;
            }
            case HTTP_QUERY_REQUEST_METHOD:
                text = hop->method;
                break;
            case HTTP_QUERY_VERSION:
            case HTTP_QUERY_STATUS_CODE:
            case HTTP_QUERY_STATUS_TEXT: {
                auto parts = FirstLineParts(head);
                // A request line such as "GET /p HTTP/1.1" has its version at index 2 and no
                // status, which index 99 turns into not-found. A status line holds the version,
                // code and text at indexes 0, 1 and 2.
                std::size_t which = request ? (code == HTTP_QUERY_VERSION ? 2 : 99)
                                            : (code == HTTP_QUERY_VERSION       ? 0
                                               : code == HTTP_QUERY_STATUS_CODE ? 1
                                                                                : 2);
                if (which >= parts.size()) return notFound();
                text = parts[which];
                break;
            }
            default: {
                const char* name = HeaderName(code);
                if (!name) return E_INVALIDARG;
                auto values = HeaderValues(head, name);
                // *index picks the nth occurrence and moves forward on success, so repeated calls
                // walk through repeated headers such as Set-Cookie.
                DWORD at = index ? *index : 0;
                if (at >= values.size()) return notFound();
                text = values[at];
                if (index) *index = at + 1;
                break;
            }
        }
        if (number) {
            if (!buffer || *size < sizeof(DWORD)) {
                *size = sizeof(DWORD);
                return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
            }
            // The text is parsed as decimal, and text that is not a number yields 0.
            DWORD value = static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10));
            std::memcpy(buffer, &value, sizeof value);
            *size = sizeof(DWORD);
            return S_OK;
        }
        return CopyAnswer(text, buffer, size);
    }

private:
    // References are released even if the client never called Terminate.
    ~HttpProtocol() { Terminate(0); }

    // The text is split on CR or on LF, so the empty piece between "\r\n" has no colon and is
    // skipped. Lines that start with a colon or hold a NUL are dropped as well.
    static void AddHeaders(const std::string& text, Transfer& transfer) {
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find_first_of("\r\n", start);
            std::string line =
                text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            start = end == std::string::npos ? text.size() : end + 1;
            // Only "Name: value" lines; anything else could not be sent as
            // one header.
            std::size_t colon = line.find(':');
            if (colon == 0 || colon == std::string::npos || line.find('\0') != std::string::npos)
                continue;
            transfer.extraHeaders.push_back(line);
        }
    }

    void SetCurrent(const std::shared_ptr<const Hop>& hop) {
        std::lock_guard lock(stateMutex_);
        current_ = hop;
    }

    void ReportCookiesAndP3P(const Hop& hop) {
        for (std::size_t i = 0; i < hop.setCookies.size() && sink_; ++i) {
            // A cookie with no matching flag counts as rejected. sink_ is checked again for each
            // cookie because any callback may terminate the binding.
            bool accepted = i < hop.cookieAccepted.size() && hop.cookieAccepted[i];
            std::wstring value = utf8::ToWide(hop.setCookies[i]);
            sink_->ReportProgress(
                accepted ? BINDSTATUS_COOKIE_STATE_ACCEPT : BINDSTATUS_COOKIE_STATE_REJECT,
                value.c_str());
        }
        if (!hop.p3p.empty() && sink_)
            sink_->ReportProgress(BINDSTATUS_P3P_HEADER, utf8::ToWide(hop.p3p).c_str());
    }

    // Each event that carries a hop installs it as current_ before reporting, so QueryInfo called
    // from inside a callback sees that hop.
    void Deliver(const Event& event) {
        switch (event.kind) {
            case Event::Kind::kRequestSent: {
                SetCurrent(event.hop);
                sink_->ReportProgress(BINDSTATUS_SENDINGREQUEST,
                                      utf8::ToWide(HostOf(event.hop->url)).c_str());
                // sink_ is checked again because the previous callback may have terminated the
                // binding.
                if (sink_ && !HeaderValues(event.hop->requestHead, "Cookie").empty())
                    sink_->ReportProgress(BINDSTATUS_COOKIE_SENT, nullptr);
                break;
            }
            case Event::Kind::kRedirect: {
                SetCurrent(event.hop);
                ReportCookiesAndP3P(*event.hop);
                {
                    std::lock_guard lock(stateMutex_);
                    // url_ follows the redirect, so INTERNET_OPTION_URL returns the new address.
                    url_ = event.hop->redirectTo;
                }
                if (sink_)
                    sink_->ReportProgress(BINDSTATUS_REDIRECTING,
                                          utf8::ToWide(event.hop->redirectTo).c_str());
                break;
            }
            case Event::Kind::kResponse: {
                SetCurrent(event.hop);
                const Hop& hop = *event.hop;
                if (negotiate_) {
                    LPWSTR additional = nullptr;
                    negotiate_->OnResponse(static_cast<DWORD>(hop.status),
                                           utf8::ToWide(hop.responseHead).c_str(),
                                           utf8::ToWide(hop.requestHead).c_str(), &additional);
                    // Headers the client adds in OnResponse are freed without being used.
                    CoTaskMemFree(additional);
                }
                if (!sink_) break;
                std::string type =
                    hop.contentType.empty() ? "application/octet-stream" : hop.contentType;
                // This is kept as the progress maximum for later kData reports. An unknown length
                // (zero or below) reports 0.
                contentLength_ = hop.contentLength;
                sink_->ReportProgress(BINDSTATUS_MIMETYPEAVAILABLE, utf8::ToWide(type).c_str());
                ReportCookiesAndP3P(hop);
                if (sink_)
                    sink_->ReportProgress(BINDSTATUS_CACHEFILENAMEAVAILABLE,
                                          utf8::ToWide(transfer_->cachePath).c_str());
                break;
            }
            case Event::Kind::kData: {
                // Progress counts bytes written to the file, not bytes the client has read.
                unsigned long long bytes = transfer_->bodyBytes.load();
                DWORD flags =
                    dataReported_ ? BSCF_INTERMEDIATEDATANOTIFICATION : BSCF_FIRSTDATANOTIFICATION;
                dataReported_ = true;
                sink_->ReportData(flags, Clamp(bytes),
                                  contentLength_ > 0 ? Clamp(contentLength_) : 0);
                break;
            }
            case Event::Kind::kDone: {
                if (event.result == S_OK) {
                    unsigned long long bytes = transfer_->bodyBytes.load();
                    DWORD flags = BSCF_LASTDATANOTIFICATION | BSCF_DATAFULLYAVAILABLE;
                    // A transfer with no earlier kData event, such as one with an empty body, also
                    // gets the first-data flag.
                    if (!dataReported_) flags |= BSCF_FIRSTDATANOTIFICATION;
                    dataReported_ = true;
                    // The final report gives the total as both the progress and the maximum.
                    sink_->ReportData(flags, Clamp(bytes), Clamp(bytes));
                }
                if (sink_) sink_->ReportResult(event.result, event.error, nullptr);
                break;
            }
        }
    }

    bool secure_;
    IInternetProtocolSink* sink_ = nullptr;
    IInternetBindInfo* bindInfo_ = nullptr;
    IHttpNegotiate* negotiate_ = nullptr;
    std::shared_ptr<Transfer> transfer_;
    bool continuing_ = false;
    // Set once any ReportData has gone out, so the first-data flag is sent only once.
    bool dataReported_ = false;
    // Stays -1 until a response arrives.
    long long contentLength_ = -1;
    // The next offset Read takes from the transfer's file.
    unsigned long long readPosition_ = 0;
    LONG priority_ = 0;

    std::mutex stateMutex_;  // current_ and url_: QueryInfo may come from any thread
    std::shared_ptr<const Hop> current_;
    std::string url_;
};

// Both CLSIDs share this lookup, which hands out the matching built-in factory.
HRESULT GetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid == CLSID_HttpProtocol)
        return BuiltinProtocolFactory(false)->QueryInterface(riid, object);
    if (clsid == CLSID_HttpSProtocol)
        return BuiltinProtocolFactory(true)->QueryInterface(riid, object);
    return CLASS_E_CLASSNOTAVAILABLE;
}

// The classes are there as soon as the layer is loaded.
[[maybe_unused]] const bool g_registered = (RegisterBuiltinProtocols(), true);

}  // namespace

// The function-local statics are built on the first call, giving one factory per scheme for the
// life of the process.
IClassFactory* BuiltinProtocolFactory(bool secure) {
    static com::BuiltinClassObject http(
        []() -> IUnknown* { return static_cast<IInternetProtocol*>(new HttpProtocol(false)); });
    static com::BuiltinClassObject https(
        []() -> IUnknown* { return static_cast<IInternetProtocol*>(new HttpProtocol(true)); });
    return secure ? &https : &http;
}

void RegisterBuiltinProtocols() {
    CoRegisterBuiltinClass(CLSID_HttpProtocol, &GetClassObject);
    CoRegisterBuiltinClass(CLSID_HttpSProtocol, &GetClassObject);
}

}  // namespace urlmon

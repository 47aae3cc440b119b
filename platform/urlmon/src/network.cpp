// The layer's network thread: one libcurl multi handle that runs every hop of
// every transfer. Only this thread touches curl handles; other threads hand
// it work through a queue and wake it with curl_multi_wakeup. Callbacks only
// record; hops end in the info_read drain.
#include <unistd.h>
#include <urlmon/in_flight.h>
#include <urlmon/network_log.h>
#include <wininet/curl_errors.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include "cache.h"
#include "hop_log.h"
#include "options.h"
#include "transfer.h"

namespace urlmon {
namespace {

constexpr int kMaxRedirects = 20;
constexpr int kMaxConnectionsPerHost = 6;

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    std::size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

std::string Trim(const std::string& text) {
    std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The value of header `name` in a head ("" and false when absent).
bool HeaderValue(const std::string& head, const char* name, std::string* value) {
    std::size_t pos = head.find("\r\n");
    std::string prefix = std::string(name) + ":";
    while (pos != std::string::npos) {
        std::size_t start = pos + 2;
        std::size_t end = head.find("\r\n", start);
        std::string line =
            head.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (StartsWithNoCase(line, prefix.c_str())) {
            *value = Trim(line.substr(prefix.size()));
            return true;
        }
        pos = end;
    }
    return false;
}

bool IsHttpScheme(const std::string& url) {
    return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://");
}

// A hop in flight: its easy handle and what its callbacks gather.
struct ActiveHop {
    std::shared_ptr<Transfer> transfer;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::shared_ptr<Hop> hop;
    int number = 0;  // 0 for the first hop
    std::string headOut;
    bool requestReported = false;
    std::string headIn;  // the current reply's head while it arrives
    bool headComplete = false;
    bool final = false;  // the head is of the reply whose body is delivered
    bool writeFailed = false;
    bool logged = false;  // logged while under way: its end is not logged again
    std::int64_t startedMs = netlog::NowMs();  // for the network log
    std::int64_t sentUs = -1;                  // likewise

    ~ActiveHop() {
        if (easy) curl_easy_cleanup(easy);
        if (headers) curl_slist_free_all(headers);
    }
};

bool IsRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Whether the jar took each Set-Cookie of the hop: the cookie is there with
// its value, or it was a deletion (expired, Max-Age <= 0).
void JudgeCookies(CURL* easy, Hop& hop) {
    curl_slist* jar = nullptr;
    curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &jar);
    for (const std::string& header : hop.setCookies) {
        std::string pair = header.substr(0, header.find(';'));
        std::size_t eq = pair.find('=');
        std::string name = Trim(pair.substr(0, eq));
        std::string value = eq == std::string::npos ? "" : Trim(pair.substr(eq + 1));
        bool accepted = false;
        for (curl_slist* line = jar; line && !accepted; line = line->next) {
            // domain, tailmatch, path, secure, expires, name, value
            std::string text = line->data;
            std::vector<std::string> fields;
            std::size_t start = 0;
            for (int i = 0; i < 6; ++i) {
                std::size_t tab = text.find('\t', start);
                if (tab == std::string::npos) break;
                fields.push_back(text.substr(start, tab - start));
                start = tab + 1;
            }
            if (fields.size() == 6 && fields[5] == name && text.substr(start) == value)
                accepted = true;
        }
        if (!accepted) {
            std::string lower = header;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            std::size_t age = lower.find("max-age=");
            if (age != std::string::npos && std::atol(lower.c_str() + age + 8) <= 0 &&
                (lower[age + 8] == '-' || lower[age + 8] == '0'))
                accepted = true;
            std::size_t expires = lower.find("expires=");
            if (expires != std::string::npos) {
                std::string date = header.substr(expires + 8);
                date = date.substr(0, date.find(';'));
                time_t when = curl_getdate(date.c_str(), nullptr);
                if (when != -1 && when < std::time(nullptr)) accepted = true;
            }
        }
        hop.cookieAccepted.push_back(accepted);
    }
    curl_slist_free_all(jar);
}

class Network {
public:
    static Network& Get() {
        // Never destroyed: transfers may still run while the process exits.
        static Network* network = new Network;
        existing_ = network;
        return *network;
    }
    // Null until a transfer has needed the thread.
    static Network* Existing() { return existing_; }

    // Work posted once the process is ending is dropped. The wake-up is
    // made under the lock, so that the multi handle is never woken while the
    // thread cleans it up.
    void Post(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        work_.push_back(std::move(work));
        curl_multi_wakeup(multi_);
    }

    void Start(std::shared_ptr<Transfer> transfer) {
        Post([this, transfer] { StartHop(transfer, transfer->url, transfer->method, 0); });
    }

    void LogInFlight(std::chrono::milliseconds timeout) {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> logged = done->get_future();
        Post([this, done] {
            for (auto& [easy, active] : hops_) {
                if (active->logged || active->transfer->cancelled) continue;
                active->logged = true;
                LogHop(easy, *active->hop, CURLE_OK, active->startedMs, active->sentUs, true);
            }
            done->set_value();
        });
        // Work dropped at exit breaks the promise, which also ends the wait.
        logged.wait_for(timeout);
    }

    void Cancel(std::shared_ptr<Transfer> transfer) {
        transfer->cancelled = true;
        Post([this, transfer] {
            for (auto it = hops_.begin(); it != hops_.end(); ++it) {
                if (it->second->transfer == transfer) {
                    curl_multi_remove_handle(multi_, it->first);
                    hops_.erase(it);
                    break;
                }
            }
        });
    }

private:
    Network() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi_ = curl_multi_init();
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, long{kMaxConnectionsPerHost});
        share_ = curl_share_init();
        // Used only on this thread, so no lock functions are needed.
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        std::thread([this] { Run(); }).detach();
        // Registered after libcurl (and the TLS library under it) set up
        // their own exit handlers, so this one runs first: the thread must be
        // out of libcurl before the TLS library frees what a handshake in
        // flight is still using.
        std::atexit([] { Get().StopAtExit(); });
    }

    // Bounded: a thread stuck in some call is given up on rather than hanging
    // the exit.
    void StopAtExit() {
        // A forked child has the object but not the thread: nothing to stop.
        if (::getpid() != owner_) return;
        std::unique_lock lock(mutex_);
        stopping_ = true;
        curl_multi_wakeup(multi_);
        stoppedChanged_.wait_for(lock, std::chrono::seconds(5), [this] { return stopped_; });
    }

    void Run() {
        while (!stopping_) {
            std::deque<std::function<void()>> work;
            {
                std::lock_guard lock(mutex_);
                work.swap(work_);
            }
            for (auto& item : work) item();
            int running = 0;
            curl_multi_perform(multi_, &running);
            Drain();
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
        // Transfers in flight are dropped: their connections and TLS states
        // go now, while the TLS library is still whole.
        for (auto& [easy, active] : hops_) curl_multi_remove_handle(multi_, easy);
        hops_.clear();
        curl_multi_cleanup(multi_);
        curl_share_cleanup(share_);
        std::unique_lock lock(mutex_);
        multi_ = nullptr;
        share_ = nullptr;
        stopped_ = true;
        stoppedChanged_.notify_all();
        // The thread stays until the process ends: the TLS library keeps
        // per-thread state that a leaving thread would strand.
        stoppedChanged_.wait(lock, [] { return false; });
    }

    void Drain() {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            CURL* easy = message->easy_handle;
            CURLcode code = message->data.result;
            auto it = hops_.find(easy);
            if (it == hops_.end()) continue;
            std::unique_ptr<ActiveHop> active = std::move(it->second);
            hops_.erase(it);
            curl_multi_remove_handle(multi_, easy);
            FinishHop(*active, code);
        }
    }

    void StartHop(const std::shared_ptr<Transfer>& transfer, const std::string& url,
                  const std::string& method, int number) {
        if (transfer->cancelled) return;
        auto active = std::make_unique<ActiveHop>();
        active->transfer = transfer;
        active->number = number;
        active->hop = std::make_shared<Hop>();
        active->hop->url = url;
        active->hop->method = method;
        CURL* easy = curl_easy_init();
        if (!easy) {
            Fail(*transfer, CURLE_OUT_OF_MEMORY);
            return;
        }
        active->easy = easy;
        long stall = StallSeconds();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_SHARE, share_);
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // the jar, in memory only
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, stall);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, stall);
        curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
        // HTTP/1.1 on every connection, so that the heads we hand out are the
        // bytes that really went over the wire.
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1});
        curl_easy_setopt(easy, CURLOPT_USERAGENT, UserAgent().c_str());
        if (const char* bundle = std::getenv("CURL_CA_BUNDLE"); bundle && *bundle)
            curl_easy_setopt(easy, CURLOPT_CAINFO, bundle);
        if (method == "POST") {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(transfer->body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->body.data());
        } else if (method == "PUT") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(transfer->body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->body.data());
        } else if (method != "GET") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        bool languageGiven = false;
        for (const std::string& line : transfer->extraHeaders) {
            if (StartsWithNoCase(line, "Accept-Language:")) languageGiven = true;
            active->headers = curl_slist_append(active->headers, line.c_str());
        }
        std::string language = AcceptLanguage();
        if (!languageGiven && !language.empty())
            active->headers =
                curl_slist_append(active->headers, ("Accept-Language: " + language).c_str());
        // A POST body goes with its request head, as browsers send it.
        if (transfer->hasBody) active->headers = curl_slist_append(active->headers, "Expect:");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, active->headers);
        curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &Network::OnDebug);
        curl_easy_setopt(easy, CURLOPT_DEBUGDATA, active.get());
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Network::OnHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, active.get());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Network::OnWrite);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, active.get());
        if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
            Fail(*transfer, CURLE_OUT_OF_MEMORY);
            return;
        }
        hops_[easy] = std::move(active);
    }

    static void Fail(Transfer& transfer, CURLcode code) {
        Event done{Event::Kind::kDone, nullptr};
        FailureFromCurl(code, &done.result, &done.error);
        transfer.Queue(std::move(done));
    }

    static int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
        auto* active = static_cast<ActiveHop*>(user);
        if (type != CURLINFO_HEADER_OUT || active->requestReported) return 0;
        if (active->sentUs < 0) active->sentUs = netlog::MonotonicUs();
        active->headOut.append(data, size);
        if (active->headOut.size() >= 4 &&
            active->headOut.compare(active->headOut.size() - 4, 4, "\r\n\r\n") == 0) {
            active->requestReported = true;
            active->hop->requestHead = active->headOut;
            // Published as its own copy: the hop goes on filling in.
            auto sent = std::make_shared<Hop>(*active->hop);
            active->transfer->Queue({Event::Kind::kRequestSent, std::move(sent)});
        }
        return 0;
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto* active = static_cast<ActiveHop*>(user);
        std::string line(data, size * count);
        if (StartsWithNoCase(line, "HTTP/")) {
            // A new reply: an interim 1xx head before it is dropped.
            active->headIn.clear();
            active->headComplete = false;
        }
        active->headIn += line;
        if (line == "\r\n" || line == "\n") {
            long status = 0;
            curl_easy_getinfo(active->easy, CURLINFO_RESPONSE_CODE, &status);
            if (status >= 100 && status < 200) return size * count;
            active->headComplete = true;
            OnHeadComplete(*active, status);
        }
        return size * count;
    }

    static void OnHeadComplete(ActiveHop& active, long status) {
        Hop& hop = *active.hop;
        hop.status = status;
        hop.responseHead = active.headIn;
        std::size_t pos = 0;
        const std::string& head = hop.responseHead;
        while ((pos = head.find("\r\n", pos)) != std::string::npos) {
            std::size_t start = pos + 2;
            std::size_t end = head.find("\r\n", start);
            if (end == std::string::npos) break;
            std::string line = head.substr(start, end - start);
            if (StartsWithNoCase(line, "Set-Cookie:"))
                hop.setCookies.push_back(Trim(line.substr(11)));
            pos = end;
        }
        HeaderValue(head, "P3P", &hop.p3p);
        std::string type;
        if (HeaderValue(head, "Content-Type", &type))
            hop.contentType = Trim(type.substr(0, type.find(';')));
        std::string length;
        if (HeaderValue(head, "Content-Length", &length))
            hop.contentLength = std::atoll(length.c_str());
        JudgeCookies(active.easy, hop);
        std::string location;
        bool redirect = IsRedirectStatus(status) && HeaderValue(head, "Location", &location);
        if (redirect) return;  // reported when the hop ends, with its target
        active.final = true;
        Transfer& transfer = *active.transfer;
        transfer.fd = CreateCacheFile(hop.url, &transfer.cachePath);
        if (transfer.fd < 0) {
            active.writeFailed = true;
            return;
        }
        transfer.Queue({Event::Kind::kResponse, std::make_shared<Hop>(hop)});
    }

    static size_t OnWrite(char* data, size_t size, size_t count, void* user) {
        auto* active = static_cast<ActiveHop*>(user);
        size_t bytes = size * count;
        if (!active->final) return bytes;  // a redirect's body is not kept
        if (active->writeFailed) return 0;
        Transfer& transfer = *active->transfer;
        size_t done = 0;
        while (done < bytes) {
            ssize_t written = ::write(transfer.fd, data + done, bytes - done);
            if (written < 0) {
                if (errno == EINTR) continue;
                active->writeFailed = true;
                return 0;  // the transfer fails with a write error
            }
            done += static_cast<size_t>(written);
        }
        transfer.bodyBytes += bytes;
        transfer.Queue({Event::Kind::kData, nullptr});
        return bytes;
    }

    static void GatherFacts(CURL* easy, Hop& hop) {
        char* ip = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip) hop.primaryIp = ip;
        curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &hop.primaryPort);
        long bytes = 0;
        if (curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &bytes) == CURLE_OK)
            hop.requestHeaderBytes = bytes;
        if (curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &bytes) == CURLE_OK)
            hop.responseHeaderBytes = bytes;
        curl_easy_getinfo(easy, CURLINFO_NAMELOOKUP_TIME, &hop.nameLookupSeconds);
        curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME, &hop.connectSeconds);
        curl_easy_getinfo(easy, CURLINFO_APPCONNECT_TIME, &hop.tlsSeconds);
        curl_easy_getinfo(easy, CURLINFO_STARTTRANSFER_TIME, &hop.firstByteSeconds);
        curl_easy_getinfo(easy, CURLINFO_TOTAL_TIME, &hop.totalSeconds);
    }

    void FinishHop(ActiveHop& active, CURLcode code) {
        Transfer& transfer = *active.transfer;
        if (transfer.cancelled) return;
        GatherFacts(active.easy, *active.hop);
        if (active.writeFailed) code = CURLE_WRITE_ERROR;  // no cache file, or the disk is full
        if (!active.logged) LogHop(active.easy, *active.hop, code, active.startedMs, active.sentUs);
        if (code != CURLE_OK) {
            Fail(transfer, code);
            return;
        }
        if (!active.final) {
            char* next = nullptr;
            curl_easy_getinfo(active.easy, CURLINFO_REDIRECT_URL, &next);
            if (!next || !IsHttpScheme(next) || active.number + 1 > kMaxRedirects) {
                Event done{Event::Kind::kDone, nullptr, INET_E_REDIRECT_FAILED,
                           ERROR_HTTP_REDIRECT_FAILED};
                transfer.Queue(std::move(done));
                return;
            }
            active.hop->redirectTo = next;
            transfer.Queue({Event::Kind::kRedirect, active.hop});
            // 303, and 301/302 after POST, go on with GET, as browsers do.
            std::string method = active.hop->method;
            long status = active.hop->status;
            if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
                method = "GET";
                transfer.hasBody = false;
            }
            StartHop(active.transfer, next, method, active.number + 1);
            return;
        }
        transfer.bodyComplete = true;
        transfer.Queue({Event::Kind::kDone, active.hop, S_OK, 0});
    }

    std::mutex mutex_;
    std::deque<std::function<void()>> work_;
    const pid_t owner_ = ::getpid();  // the process whose thread this is
    std::atomic<bool> stopping_{false};
    bool stopped_ = false;  // guarded by mutex_
    std::condition_variable stoppedChanged_;
    CURLM* multi_ = nullptr;
    CURLSH* share_ = nullptr;
    std::map<CURL*, std::unique_ptr<ActiveHop>> hops_;
    static inline std::atomic<Network*> existing_{nullptr};
};

}  // namespace

Transfer::~Transfer() {
    if (fd >= 0) ::close(fd);
}

void Transfer::Queue(Event event) {
    std::lock_guard lock(mutex);
    if (finished || cancelled) return;
    if (event.kind == Event::Kind::kDone) finished = true;
    // Body progress needs one event in the queue, however many writes.
    if (event.kind == Event::Kind::kData && !events.empty() &&
        events.back().kind == Event::Kind::kData)
        return;
    events.push_back(std::move(event));
    if (sink && !switchPending) {
        switchPending = true;
        sink->Switch(&switchData);
    }
}

void StartTransfer(std::shared_ptr<Transfer> transfer) {
    Network::Get().Start(std::move(transfer));
}

void CancelTransfer(std::shared_ptr<Transfer> transfer) {
    Network::Get().Cancel(std::move(transfer));
}

void LogTransfersInFlight(std::chrono::milliseconds timeout) {
    Network* network = Network::Existing();
    if (network && netlog::NetworkLog::Get().Enabled()) network->LogInFlight(timeout);
}

void FailureFromCurl(CURLcode code, HRESULT* result, DWORD* error) {
    *error = wininet::WinInetErrorFromCurl(code, 0);
    switch (*error) {
        case ERROR_INTERNET_NAME_NOT_RESOLVED:
            *result = INET_E_RESOURCE_NOT_FOUND;
            break;
        case ERROR_INTERNET_CANNOT_CONNECT:
            *result = INET_E_CANNOT_CONNECT;
            break;
        case ERROR_INTERNET_TIMEOUT:
            *result = INET_E_CONNECTION_TIMEOUT;
            break;
        case ERROR_INTERNET_SECURE_FAILURE:
            *result = INET_E_SECURITY_PROBLEM;
            break;
        case ERROR_INTERNET_INVALID_URL:
        case ERROR_INTERNET_UNRECOGNIZED_SCHEME:
            *result = INET_E_INVALID_URL;
            break;
        case ERROR_HTTP_REDIRECT_FAILED:
            *result = INET_E_REDIRECT_FAILED;
            break;
        case ERROR_INTERNET_OPERATION_CANCELLED:
            *result = E_ABORT;
            break;
        default:
            *result = INET_E_DOWNLOAD_FAILURE;
            break;
    }
}

}  // namespace urlmon

/*
 * Loads one navigation. Each request is queued under its host, then started by LaunchWaiting
 * within the per-host and per-navigation limits, in the order it was found. A Fetch acts as the
 * binding's callback for each request. When a binding ends, the Fetch reports to Finished, which
 * hands the kept body of a document or style sheet to the parse worker. The parts found come back
 * on the user-interface thread to PartsFound, which queues them or, for frames, creates a child
 * document with its own window. Cancel flags the navigation so that late binding ends and parse
 * results are ignored.
 */
#include "navigation.h"

#include <browser/web_browser.h>
#include <com/ref_counted.h>
#include <com/task_memory.h>
#include <kernel/error.h>
#include <kernel/global_memory.h>
#include <kernel/thread_task.h>
#include <kernel/utf8.h>
#include <ui/activex.h>
#include <ui/window.h>
#include <urlmon/binding.h>
#include <urlmon/network_log.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "parse_worker.h"

namespace browser {
namespace {

// A document's own object, handed out for IHTMLWindow2: the monitor only
// compares identities, so nothing beyond IUnknown is needed.
class PageObject final : public com::RefCounted<IUnknown> {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        return com::HandOut(riid == IID_IUnknown || riid == IID_IHTMLWindow2 ? this : nullptr,
                            object);
    }
};

std::string HostOf(const std::string& url) {
    const auto start = url.find("://");
    if (start == std::string::npos) return {};
    const auto end = url.find_first_of("/?#", start + 3);
    return url.substr(0, end);  // scheme, host and port
}

// Returns a zero-terminated wide copy in COM task memory, or null if allocation fails.
// BeginningTransaction hands it to the binding, which frees it under the IHttpNegotiate contract.
LPWSTR TaskString(const std::string& text) {
    const std::wstring wide = utf8::ToWide(text);
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
    if (out) std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    return out;
}

bool IsMediaType(const std::string& mime) {
    return mime.starts_with("image/") || mime.starts_with("video/") || mime.starts_with("audio/");
}

}  // namespace

Document::~Document() {
    // Releases the reference the document holds on its page object.
    if (page) page->Release();
}

// The callback of one binding: gives the request its window, page object and
// headers, keeps the body of documents and style sheets (up to the parse
// limit) and reports the end to the navigation.
class Fetch final : public com::RefCounted<IBindStatusCallback, IServiceProvider, IHttpNegotiate,
                                           IWindowForBindingUI> {
public:
    // url_ starts as the requested address and follows redirects reported through OnProgress.
    Fetch(std::weak_ptr<Navigation> navigation, Request request)
        : navigation_(std::move(navigation)), request_(std::move(request)), url_(request_.url) {}

    const Request& GetRequest() const { return request_; }
    const std::string& Url() const { return url_; }
    const std::string& Mime() const { return mime_; }
    bool BodyKept() const { return !tooBig_; }
    std::string TakeBody() { return std::move(body_); }

    void Abort() {
        if (binding_) binding_->Abort();
    }

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** object) override {
        IUnknown* found = nullptr;
        if (riid == IID_IUnknown || riid == IID_IBindStatusCallback)
            found = static_cast<IBindStatusCallback*>(this);
        else if (riid == IID_IServiceProvider)
            found = static_cast<IServiceProvider*>(this);
        else if (riid == IID_IHttpNegotiate)
            found = static_cast<IHttpNegotiate*>(this);
        else if (riid == IID_IWindowForBindingUI)
            found = static_cast<IWindowForBindingUI*>(this);
        return com::HandOut(found, object);
    }

    // IBindStatusCallback
    HRESULT GetBindInfo(DWORD*, BINDINFO* info) override {
        if (!info) return E_POINTER;
        info->dwBindVerb = BINDVERB_GET;
        // Without a body the request is a plain GET with no data medium.
        if (request_.body.empty()) return S_OK;
        // The body is copied into a movable global block. With pUnkForRelease null, the binding's
        // side becomes its owner.
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, request_.body.size());
        void* bytes = block ? GlobalLock(block) : nullptr;
        if (!bytes) {
            if (block) GlobalFree(block);
            return E_OUTOFMEMORY;
        }
        std::memcpy(bytes, request_.body.data(), request_.body.size());
        GlobalUnlock(block);
        info->dwBindVerb = BINDVERB_POST;
        info->stgmedData.tymed = TYMED_HGLOBAL;
        info->stgmedData.hGlobal = block;
        info->stgmedData.pUnkForRelease = nullptr;
        info->cbstgmedData = static_cast<DWORD>(request_.body.size());
        return S_OK;
    }
    HRESULT OnStartBinding(IBinding* binding) override {
        // The fetch keeps its own reference so that Abort can reach the binding until
        // OnStopBinding drops it.
        if (binding_) binding_->Release();
        binding_ = binding;
        if (binding_) binding_->AddRef();
        return S_OK;
    }
    HRESULT OnProgress(ULONG, ULONG, ULONG status, LPCWSTR text) override {
        if (status == BINDSTATUS_REDIRECTING && text) url_ = utf8::FromWide(text);
        if (status == BINDSTATUS_MIMETYPEAVAILABLE && text) mime_ = utf8::FromWide(text);
        return S_OK;
    }
    HRESULT OnDataAvailable(DWORD, const BYTE* data, ULONG size) override {
        // Only documents and style sheets keep their bodies, and once the limit is crossed nothing
        // more is kept.
        if (request_.role == Role::kOther || tooBig_ || !size) return S_OK;
        // For example, with 16 MiB minus 10 bytes already kept, a 20-byte chunk drops the whole
        // body. tooBig_ then stays set, so BodyKept reports false and Finished parses nothing.
        if (body_.size() + size > kMaxParsedBytes) {
            // Too big to be parsed: the rest still arrives (to the cache file),
            // but nothing of it is kept here.
            tooBig_ = true;
            std::string().swap(body_);
            return S_OK;
        }
        body_.append(reinterpret_cast<const char*>(data), size);
        return S_OK;
    }
    HRESULT OnStopBinding(HRESULT result, DWORD, LPCWSTR) override {
        AddRef();  // the navigation may drop its reference in Finished
        if (binding_) {
            binding_->Release();
            binding_ = nullptr;
        }
        // If the navigation is already gone, the end is simply dropped.
        if (auto navigation = navigation_.lock()) navigation->Finished(this, result);
        Release();
        return S_OK;
    }

    // IServiceProvider
    HRESULT QueryService(REFGUID service, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // Negotiation and window services are answered by this object itself; the page identity is
        // answered by the document's page object.
        if (service == IID_IHttpNegotiate || service == IID_IWindowForBindingUI)
            return QueryInterface(riid, object);
        if (service == IID_IHTMLWindow2 && request_.document && request_.document->page)
            return request_.document->page->QueryInterface(riid, object);
        return E_NOINTERFACE;
    }

    // IHttpNegotiate
    HRESULT BeginningTransaction(LPCWSTR, LPCWSTR, DWORD, LPWSTR* additional) override {
        if (!additional) return E_POINTER;
        *additional = request_.headers.empty() ? nullptr : TaskString(request_.headers);
        return S_OK;
    }
    HRESULT OnResponse(DWORD, LPCWSTR, LPCWSTR, LPWSTR* additional) override {
        if (additional) *additional = nullptr;
        return S_OK;
    }

    // IWindowForBindingUI
    HRESULT GetWindow(REFGUID, HWND* window) override {
        if (!window) return E_POINTER;
        *window = request_.document ? request_.document->window : nullptr;
        return S_OK;
    }

private:
    ~Fetch() {
        if (binding_) binding_->Release();
    }

    std::weak_ptr<Navigation> navigation_;
    Request request_;
    IBinding* binding_ = nullptr;
    std::string url_;
    std::string mime_;
    std::string body_;
    bool tooBig_ = false;
};

Navigation::Navigation(HWND content, DWORD uiThread, ParseWorker& parser,
                       std::function<void()> changed)
    : content_(content), uiThread_(uiThread), parser_(parser), changed_(std::move(changed)) {}

Navigation::~Navigation() { Cancel(); }

void Navigation::Start(const std::string& url, const std::string& headers,
                       const std::string& body) {
    // Each navigation begins with a top document at depth 0 whose lineage holds only its own
    // address.
    auto top = std::make_shared<Document>();
    top->url = url;
    top->window = content_;
    top->page = new PageObject;
    top->lineage = {url};
    // Only http and https pages get load events marked in the network log.
    marksPage_ = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
    Enqueue({top, Role::kDocument, url, headers, body});
    if (changed_) changed_();
}

void Navigation::Cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    hosts_.clear();
    // Aborting ends no binding at once: each one's end comes later and finds
    // the navigation cancelled.
    std::vector<Fetch*> active;
    // active_ is emptied before aborting, and its references are released here. Finished returns
    // early for a cancelled navigation, so no fetch is released twice.
    active.swap(active_);
    for (Fetch* fetch : active) {
        fetch->Abort();
        fetch->Release();
    }
    for (HWND window : frameWindows_) DestroyWindow(window);
    frameWindows_.clear();
    // Parse results still on their way are dropped by PartsFound, so their counts are reset here.
    parsing_ = 0;
    parseBytes_ = 0;
    if (changed_) changed_();
}

bool Navigation::Busy() const {
    // A cancelled navigation is never busy, even while aborted bindings still end later.
    if (cancelled_) return false;
    if (!active_.empty() || parsing_ > 0) return true;
    return std::any_of(hosts_.begin(), hosts_.end(),
                       [](const auto& entry) { return !entry.second.waiting.empty(); });
}

void Navigation::Enqueue(Request request) {
    Host& host = hosts_[HostOf(request.url)];
    // nextOrder_ gives every request a sequence number, so hosts are served in the order the
    // requests were found.
    host.waiting.push_back({nextOrder_++, std::move(request)});
    LaunchWaiting();
}

bool Navigation::Launch(const Request& request) {
    // active_ holds the reference from new. The IBinding returned here is released at once, since
    // OnStartBinding keeps its own.
    auto* fetch = new Fetch(weak_from_this(), request);
    active_.push_back(fetch);
    IBinding* binding = nullptr;
    const HRESULT hr = BindToUrl(utf8::ToWide(request.url).c_str(), fetch, &binding);
    if (binding) binding->Release();
    // On failure the request is dropped, not requeued, and the host's active count is not raised.
    if (FAILED(hr)) {
        std::erase(active_, fetch);
        fetch->Release();
        return false;
    }
    return true;
}

// Starts waiting requests in the order they were found, as far as the limits
// per host and per navigation allow.
void Navigation::LaunchWaiting() {
    while (static_cast<int>(active_.size()) < kMaxRequestsPerNavigation) {
        Host* next = nullptr;
        // Among hosts with a free connection, this picks the one whose oldest waiting request was
        // found first. With host A's front at order 5 and host B's at 3, B goes next unless it
        // already has six active.
        for (auto& [name, host] : hosts_)
            if (!host.waiting.empty() && host.active < kMaxConnectionsPerHost &&
                (!next || host.waiting.front().order < next->waiting.front().order))
                next = &host;
        if (!next) return;
        Request request = std::move(next->waiting.front().request);
        next->waiting.pop_front();
        if (Launch(request)) ++next->active;
    }
}

void Navigation::Finished(Fetch* fetch, HRESULT result) {
    // After Cancel, the ends of aborted bindings are ignored, because Cancel has already released
    // their references.
    if (cancelled_) return;
    const auto found = std::find(active_.begin(), active_.end(), fetch);
    // A fetch missing from active_ has already been handled.
    if (found == active_.end()) return;
    active_.erase(found);

    const Request& request = fetch->GetRequest();
    if (auto it = hosts_.find(HostOf(request.url)); it != hosts_.end()) --it->second.active;

    // Media and kOther parts are only fetched. Documents and style sheets are parsed unless the
    // binding failed or the body was too large.
    if (SUCCEEDED(result) && request.role != Role::kOther && fetch->BodyKept() &&
        !IsMediaType(fetch->Mime())) {
        if (request.role == Role::kDocument) {
            // A redirected document takes its final address, which joins its lineage so that its
            // frames cannot load it either.
            request.document->url = fetch->Url();
            if (fetch->Url() != request.url) request.document->lineage.push_back(fetch->Url());
        }
        std::string body = fetch->TakeBody();
        // Bodies wait for the parse thread in memory: a page that sends them
        // faster than they can be parsed is not let to pile them up.
        if (parseBytes_ + body.size() <= kMaxParseBacklog)
            Parse(request.document, request.role, std::move(body), fetch->Url());
        else
            OutputDebugStringW(
                (L"browser: not parsed, too much waits to be parsed: " + utf8::ToWide(fetch->Url()))
                    .c_str());
    }
    // Releases the reference active_ held. The AddRef in OnStopBinding keeps the fetch alive until
    // that call returns.
    fetch->Release();
    LaunchWaiting();
    // No document was parsed here, so only the end-of-load mark can be made, and only once nothing
    // is left.
    MarkLoadEvents(nullptr, Role::kOther);
    if (changed_) changed_();
}

void Navigation::Parse(const std::shared_ptr<Document>& document, Role role, std::string body,
                       const std::string& url) {
    // quota is how many more parts the document may take. It is passed to the parser so it need
    // not find more.
    if (document->parts >= kMaxPartsPerDocument) return;
    const std::size_t quota = kMaxPartsPerDocument - document->parts;
    const std::size_t bytes = body.size();
    // These counts stay raised until PartsFound runs, which keeps Busy true and counts the body
    // against kMaxParseBacklog.
    ++parsing_;
    parseBytes_ += bytes;
    std::weak_ptr<Navigation> self = weak_from_this();
    const DWORD ui = uiThread_;
    // The task holds only a weak pointer, so results arriving after the navigation is destroyed
    // are dropped. The document's shared_ptr keeps the document alive in the meantime.
    parser_.Post([self, ui, document, role, body = std::move(body), url, quota, bytes]() mutable {
        auto parts = role == Role::kDocument ? FindHtmlParts(body, url, quota)
                                             : FindCssParts(body, url, quota);
        // The body is freed on the parse thread before the results travel back to the UI thread.
        std::string().swap(body);
        PostThreadTask(ui, [self, document, role, parts = std::move(parts), bytes]() mutable {
            if (auto navigation = self.lock())
                navigation->PartsFound(document, role, std::move(parts), bytes);
        });
    });
}

void Navigation::PartsFound(const std::shared_ptr<Document>& document, Role role,
                            std::vector<Part> parts, std::size_t parsedBytes) {
    if (cancelled_) return;
    --parsing_;
    parseBytes_ -= parsedBytes;
    // Parts are requested with the document's final address as their Referer.
    const std::string referer = "Referer: " + document->url + "\r\n";
    for (auto& part : parts) {
        if (document->parts >= kMaxPartsPerDocument) break;
        // Each address is requested only once per document. Each one counts toward
        // kMaxPartsPerDocument, frames included.
        if (!document->seen.insert(part.url).second) continue;
        ++document->parts;
        if (part.kind == PartKind::kFrame) {
            AddFrame(document, part.url);
            continue;
        }
        // Only style sheets are parsed further; every other non-frame part is fetched as kOther.
        const Role partRole = part.kind == PartKind::kStyleSheet ? Role::kStyleSheet : Role::kOther;
        Enqueue({document, partRole, std::move(part.url), referer, {}});
    }
    MarkLoadEvents(document, role);
    if (changed_) changed_();
}

void Navigation::MarkLoadEvents(const std::shared_ptr<Document>& parsed, Role role) {
    if (!marksPage_ || cancelled_) return;
    auto& log = netlog::NetworkLog::Get();
    const std::int64_t now = netlog::NowMs();
    // Only the top document's own parse marks content-loaded; a frame's or a style sheet's parse
    // does not.
    if (parsed && parsed->depth == 0 && role == Role::kDocument)
        log.MarkCurrentPage(netlog::NetworkLog::PageEvent::kContentLoaded, now);
    // The load mark is made once, the first time nothing is active, parsing or waiting.
    if (!loaded_ && !Busy()) {
        loaded_ = true;
        log.MarkCurrentPage(netlog::NetworkLog::PageEvent::kLoaded, now);
    }
}

void Navigation::AddFrame(const std::shared_ptr<Document>& parent, const std::string& url) {
    // Frames nest only so deep, never load one of their own ancestors, and a
    // page gets only so many in all.
    if (parent->depth >= kMaxFrameDepth || frames_ >= kMaxFramesPerNavigation) return;
    // This refuses an address already in the chain, such as a page that frames itself or its
    // parent.
    if (std::find(parent->lineage.begin(), parent->lineage.end(), url) != parent->lineage.end())
        return;
    HWND window = ui::CreateControlWindow(parent->window);
    if (!window) return;
    // A frame counts only once its window exists. The window is kept so that Cancel can destroy
    // it.
    ++frames_;
    frameWindows_.push_back(window);
    auto frame = std::make_shared<Document>();
    frame->url = url;
    // The top document is at depth 0, so with kMaxFrameDepth 3 frames reach depth 3, and a frame
    // at depth 3 gets no frames of its own.
    frame->depth = parent->depth + 1;
    frame->window = window;
    frame->page = new PageObject;
    frame->lineage = parent->lineage;
    frame->lineage.push_back(url);
    Enqueue({frame, Role::kDocument, url, "Referer: " + parent->url + "\r\n", {}});
}

}  // namespace browser

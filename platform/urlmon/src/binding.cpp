// A client's binding: creates the protocol object for the address (a
// namespace handler of the session first, else the built-in protocol), is
// its sink and bind info, and turns what the protocol reports into the
// client's callbacks on the binding's thread.
#include <com/ref_counted.h>
#include <com/task_memory.h>
#include <kernel/thread.h>
#include <kernel/thread_task.h>
#include <kernel/utf8.h>
#include <urlmon/binding.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <string>
#include <vector>

#include "http_protocol.h"
#include "session.h"

namespace urlmon {
namespace {

// How much of the body one step reads before it lets the thread's loop run.
constexpr ULONG kReadChunk = 64 * 1024;
constexpr ULONG kReadsPerStep = 16;

LPWSTR CopyText(const std::wstring& text) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy) std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return copy;
}

class Binding final : public com::RefCounted<IBinding, IInternetProtocolSink, IInternetBindInfo,
                                             IServiceProvider, IWinInetHttpInfo> {
public:
    Binding(std::wstring url, IBindStatusCallback* callback)
        : thread_(GetCurrentThreadId()), url_(std::move(url)), callback_(callback) {
        callback_->AddRef();
        callback_->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&provider_));
        info_.cbSize = sizeof info_;
    }

    HRESULT Begin() {
        DWORD flags = 0;
        BINDINFO given{};
        given.cbSize = sizeof given;
        HRESULT hr = callback_->GetBindInfo(&flags, &given);
        if (FAILED(hr)) {
            ReleaseBindInfo(&given);
            return hr;
        }
        info_ = given;  // the binding now owns what the client put in
        info_.cbSize = sizeof info_;
        bindFlags_ = flags;

        hr = callback_->OnStartBinding(this);
        if (FAILED(hr)) return hr;

        std::wstring scheme = url_.substr(0, url_.find(L':'));
        if (scheme.size() == url_.size() || scheme.empty()) return INET_E_INVALID_URL;
        std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                       [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
        hr = CreateProtocol(scheme);
        if (FAILED(hr)) return hr;

        hr = protocol_->Start(url_.c_str(), static_cast<IInternetProtocolSink*>(this),
                              static_cast<IInternetBindInfo*>(this), PI_FORCE_ASYNC, 0);
        // From here on the binding lives until its OnStopBinding.
        AddRef();
        holdsSelf_ = true;
        if (FAILED(hr) && hr != E_PENDING) {
            // Reported like any other failure: the client learns it from
            // OnStopBinding, after BindToUrl has returned.
            PostFinish(hr, 0);
        }
        return S_OK;
    }

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid == IID_IUnknown || riid == IID_IBinding)
            *object = static_cast<IBinding*>(this);
        else if (riid == IID_IInternetProtocolSink)
            *object = static_cast<IInternetProtocolSink*>(this);
        else if (riid == IID_IInternetBindInfo)
            *object = static_cast<IInternetBindInfo*>(this);
        else if (riid == IID_IServiceProvider)
            *object = static_cast<IServiceProvider*>(this);
        else if (riid == IID_IWinInetInfo || riid == IID_IWinInetHttpInfo)
            *object = static_cast<IWinInetHttpInfo*>(this);
        else if (aggregated_ && inner_)
            return inner_->QueryInterface(riid, object);  // what the aggregated object offers
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }

    // IBinding
    HRESULT Abort() override {
        if (stopped_.exchange(true)) return S_FALSE;
        AddRef();
        PostThreadTask(thread_, [this] {
            if (protocol_) protocol_->Abort(E_ABORT, 0);
            Finish(E_ABORT, ERROR_INTERNET_OPERATION_CANCELLED, true);
            Release();
        });
        return S_OK;
    }

    // IInternetProtocolSink
    HRESULT Switch(PROTOCOLDATA* data) override {
        if (!data) return E_INVALIDARG;
        PROTOCOLDATA copy = *data;
        AddRef();
        PostThreadTask(thread_, [this, copy]() mutable {
            if (protocol_ && !finished_) protocol_->Continue(&copy);
            Release();
        });
        return S_OK;
    }

    HRESULT ReportProgress(ULONG status, LPCWSTR text) override {
        ApplyRedirect();
        if (status == BINDSTATUS_REDIRECTING && text) {
            // The new address counts from the next notification on: whoever
            // sits between us and the protocol still reads the old one while
            // it handles this one.
            pendingUrl_ = text;
            hasPendingUrl_ = true;
        }
        if (stopped_ || finished_) return S_OK;
        callback_->OnProgress(Clamp(bodyRead_), progressMax_, status, text);
        return S_OK;
    }

    HRESULT ReportData(DWORD, ULONG, ULONG progressMax) override {
        ApplyRedirect();
        progressMax_ = progressMax;
        if (stopped_ || finished_) return S_OK;
        ReadStep();
        return S_OK;
    }

    HRESULT ReportResult(HRESULT result, DWORD error, LPCWSTR text) override {
        ApplyRedirect();
        if (finished_ || resultKnown_) return S_OK;
        resultKnown_ = true;
        result_ = result;
        error_ = error;
        if (text) resultText_ = text;
        if (stopped_) return S_OK;  // Abort delivers its own result
        if (SUCCEEDED(result) && !reading_)
            ReadStep();  // finishes once the rest of the body is read
        else if (FAILED(result))
            Finish(result_, error_, false);
        return S_OK;
    }

    // IInternetBindInfo
    HRESULT GetBindInfo(DWORD* bindFlags, BINDINFO* info) override {
        if (!info || info->cbSize < sizeof(ULONG)) return E_INVALIDARG;
        if (bindFlags)
            *bindFlags = bindFlags_ | BINDF_ASYNCHRONOUS | BINDF_ASYNCSTORAGE | BINDF_PULLDATA;
        ULONG size = info->cbSize;
        std::memset(info, 0, std::min<std::size_t>(size, sizeof *info));
        info->cbSize = size;
        return CopyBindInfo(info_, info);
    }

    HRESULT GetBindString(ULONG kind, LPOLESTR* strings, ULONG count, ULONG* fetched) override {
        if (!strings || !fetched || count == 0) return E_INVALIDARG;
        *fetched = 0;
        if (kind != BINDSTRING_URL) return E_INVALIDARG;
        std::wstring url;
        {
            std::lock_guard lock(urlMutex_);
            url = url_;
        }
        strings[0] = CopyText(url);
        if (!strings[0]) return E_OUTOFMEMORY;
        *fetched = 1;
        return S_OK;
    }

    // IServiceProvider
    HRESULT QueryService(REFGUID service, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        HRESULT hr = E_NOINTERFACE;
        if (provider_) hr = provider_->QueryService(service, riid, object);
        if (SUCCEEDED(hr) && *object) return hr;
        if (service == IID_IHttpNegotiate || service == IID_IWindowForBindingUI)
            return callback_ ? callback_->QueryInterface(riid, object) : E_NOINTERFACE;
        return FAILED(hr) ? hr : E_NOINTERFACE;
    }

    // IWinInetInfo, IWinInetHttpInfo: the protocol's answers.
    HRESULT QueryOption(DWORD option, LPVOID buffer, DWORD* size) override {
        IWinInetInfo* info = nullptr;
        if (!protocol_ ||
            FAILED(Inner()->QueryInterface(IID_IWinInetInfo, reinterpret_cast<void**>(&info))))
            return HRESULT_FROM_WIN32(ERROR_HTTP_HEADER_NOT_FOUND);
        HRESULT hr = info->QueryOption(option, buffer, size);
        info->Release();
        return hr;
    }
    HRESULT QueryInfo(DWORD option, LPVOID buffer, DWORD* size, DWORD* flags,
                      DWORD* reserved) override {
        IWinInetHttpInfo* info = nullptr;
        if (!protocol_ || FAILED(Inner()->QueryInterface(IID_IWinInetHttpInfo,
                                                         reinterpret_cast<void**>(&info)))) {
            if (size) *size = 0;
            return HRESULT_FROM_WIN32(ERROR_HTTP_HEADER_NOT_FOUND);
        }
        HRESULT hr = info->QueryInfo(option, buffer, size, flags, reserved);
        info->Release();
        return hr;
    }

private:
    ~Binding() {
        refs_ = 1;  // letting go of an aggregated object counts on us once more
        DropProtocol();
        ReleaseBindInfo(&info_);
        if (provider_) provider_->Release();
        if (callback_) callback_->Release();
    }

    static ULONG Clamp(unsigned long long value) {
        return static_cast<ULONG>(std::min<unsigned long long>(value, 0xFFFFFFFFull));
    }

    IUnknown* Outer() { return static_cast<IBinding*>(this); }
    // Where to ask for the protocol's other interfaces: an aggregated
    // object's own unknown, since its interfaces would ask us back.
    IUnknown* Inner() { return aggregated_ ? inner_ : protocol_; }

    HRESULT CreateProtocol(const std::wstring& scheme) {
        for (IClassFactory* factory : HandlersFor(scheme)) {
            if (!protocol_) {
                IUnknown* inner = nullptr;
                HRESULT hr = factory->CreateInstance(Outer(), IID_IUnknown,
                                                     reinterpret_cast<void**>(&inner));
                if (SUCCEEDED(hr) && inner) {
                    IInternetProtocol* protocol = nullptr;
                    if (SUCCEEDED(inner->QueryInterface(IID_IInternetProtocol,
                                                        reinterpret_cast<void**>(&protocol))) &&
                        protocol) {
                        // The aggregated object counts its interfaces on us;
                        // give that reference back, or we would never go.
                        Release();
                        inner_ = inner;
                        protocol_ = protocol;
                        aggregated_ = true;
                    } else {
                        inner->Release();
                    }
                } else if (hr == CLASS_E_NOAGGREGATION) {
                    IInternetProtocolRoot* root = nullptr;
                    if (SUCCEEDED(factory->CreateInstance(nullptr, IID_IInternetProtocolRoot,
                                                          reinterpret_cast<void**>(&root))) &&
                        root) {
                        root->QueryInterface(IID_IInternetProtocol,
                                             reinterpret_cast<void**>(&protocol_));
                        root->Release();
                    }
                }
            }
            factory->Release();
        }
        if (protocol_) return S_OK;
        if (scheme == L"http" || scheme == L"https") {
            return BuiltinProtocolFactory(scheme == L"https")
                ->CreateInstance(nullptr, IID_IInternetProtocol,
                                 reinterpret_cast<void**>(&protocol_));
        }
        return INET_E_UNKNOWN_PROTOCOL;
    }

    void DropProtocol() {
        if (!protocol_) return;
        IInternetProtocol* protocol = protocol_;
        protocol_ = nullptr;
        if (aggregated_) {
            // The pointer came from the inner object and counts on us.
            AddRef();
            protocol->Release();  // releases us: the AddRef above
            aggregated_ = false;
            IUnknown* inner = inner_;
            inner_ = nullptr;
            inner->Release();
        } else {
            protocol->Release();
        }
    }

    void ApplyRedirect() {
        if (!hasPendingUrl_) return;
        std::lock_guard lock(urlMutex_);
        url_ = pendingUrl_;
        hasPendingUrl_ = false;
    }

    // Reads a bounded part of the body and hands it to the client; goes on in
    // a posted step while more is there.
    void ReadStep() {
        if (!protocol_ || finished_ || stopped_ || reading_) return;
        reading_ = true;
        AddRef();  // the client may release us from a callback
        BYTE buffer[kReadChunk];
        bool more = false;
        for (ULONG i = 0; i < kReadsPerStep && !bodyDone_; ++i) {
            ULONG read = 0;
            HRESULT hr = protocol_->Read(buffer, sizeof buffer, &read);
            bool last = hr == S_FALSE;
            bool failed = FAILED(hr) && hr != E_PENDING;
            if (read > 0 || last) {
                bodyRead_ += read;
                DWORD flags =
                    firstData_ ? BSCF_FIRSTDATANOTIFICATION : BSCF_INTERMEDIATEDATANOTIFICATION;
                if (last)
                    flags =
                        (firstData_ ? BSCF_FIRSTDATANOTIFICATION : 0) | BSCF_LASTDATANOTIFICATION;
                firstData_ = false;
                if (!stopped_ && !finished_) callback_->OnDataAvailable(flags, buffer, read);
            }
            if (last) {
                bodyDone_ = true;
                break;
            }
            if (failed) {
                // The body cannot be had: that is the result, whatever the
                // transfer said.
                if (protocol_) protocol_->Abort(hr, 0);
                Finish(hr, 0, false);
                break;
            }
            if (hr == E_PENDING || stopped_ || finished_) break;
            if (i + 1 == kReadsPerStep) more = true;
        }
        reading_ = false;
        if (more && !stopped_ && !finished_) {
            AddRef();
            PostThreadTask(thread_, [this] {
                ReadStep();
                Release();
            });
        } else if (resultKnown_ && !stopped_ && !finished_) {
            // All that was there is read (or the transfer failed): done.
            Finish(result_, error_, false);
        }
        Release();
    }

    void PostFinish(HRESULT result, DWORD error) {
        AddRef();
        PostThreadTask(thread_, [this, result, error] {
            Finish(result, error, false);
            Release();
        });
    }

    // The one OnStopBinding, then the protocol is let go.
    void Finish(HRESULT result, DWORD error, bool aborted) {
        if (finished_) return;
        finished_ = true;
        stopped_ = true;  // a later Abort has nothing left to stop
        AddRef();
        if (!aborted && !firstData_ && !bodyDone_ && SUCCEEDED(result)) {
            // The client saw a first data notification but no last one.
            callback_->OnDataAvailable(BSCF_LASTDATANOTIFICATION, nullptr, 0);
        }
        callback_->OnStopBinding(result, error,
                                 resultText_.empty() ? nullptr : resultText_.c_str());
        if (protocol_) protocol_->Terminate(0);
        // The protocol object stays for the client's header questions until
        // the binding goes; the client is let go now (it may hold us, and we
        // must not hold it back).
        IBindStatusCallback* callback = callback_;
        callback_ = &g_noCallback;
        IServiceProvider* provider = provider_;
        provider_ = nullptr;
        if (provider) provider->Release();
        callback->Release();
        if (holdsSelf_) {
            holdsSelf_ = false;
            Release();
        }
        Release();
    }

    // Stands in for the client once it has been let go.
    struct NoCallback final : IBindStatusCallback {
        HRESULT QueryInterface(REFIID, void** object) override {
            if (object) *object = nullptr;
            return E_NOINTERFACE;
        }
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
        HRESULT GetBindInfo(DWORD*, BINDINFO*) override { return E_FAIL; }
        HRESULT OnStartBinding(IBinding*) override { return S_OK; }
        HRESULT OnProgress(ULONG, ULONG, ULONG, LPCWSTR) override { return S_OK; }
        HRESULT OnDataAvailable(DWORD, const BYTE*, ULONG) override { return S_OK; }
        HRESULT OnStopBinding(HRESULT, DWORD, LPCWSTR) override { return S_OK; }
    };
    static NoCallback g_noCallback;

    const DWORD thread_;
    std::mutex urlMutex_;
    std::wstring url_;
    std::wstring pendingUrl_;
    bool hasPendingUrl_ = false;
    IBindStatusCallback* callback_;
    IServiceProvider* provider_ = nullptr;
    BINDINFO info_{};
    DWORD bindFlags_ = 0;
    IUnknown* inner_ = nullptr;
    IInternetProtocol* protocol_ = nullptr;
    bool aggregated_ = false;
    bool holdsSelf_ = false;

    std::atomic<bool> stopped_{false};  // aborted by the client
    bool finished_ = false;             // OnStopBinding delivered
    bool resultKnown_ = false;
    HRESULT result_ = S_OK;
    DWORD error_ = 0;
    std::wstring resultText_;
    bool reading_ = false;
    bool firstData_ = true;
    bool bodyDone_ = false;
    unsigned long long bodyRead_ = 0;
    ULONG progressMax_ = 0;
};

Binding::NoCallback Binding::g_noCallback;

}  // namespace
}  // namespace urlmon

HRESULT BindToUrl(LPCWSTR url, IBindStatusCallback* callback, IBinding** binding) {
    if (binding) *binding = nullptr;
    if (!url || !*url || !callback) return E_INVALIDARG;
    auto* made = new urlmon::Binding(url, callback);
    HRESULT hr = made->Begin();
    if (FAILED(hr)) {
        made->Release();
        return hr;
    }
    if (binding) {
        *binding = made;
    } else {
        made->Release();  // it holds itself until OnStopBinding
    }
    return S_OK;
}

#include "http_mon.h"

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "module_lock.h"
#include "object_list.h"
#include "traffic_hook.h"

namespace httpmon {

namespace {

std::mutex g_typeInfoMutex;
ITypeInfo* g_typeInfo = nullptr;

// Lets go of the cached type information when the module is unloaded.
struct TypeInfoCache {
    ~TypeInfoCache() {
        if (g_typeInfo) g_typeInfo->Release();
        g_typeInfo = nullptr;
    }
} g_typeInfoCache;

// Builds the argument array of one event: values are added in declared
// order and stored in reverse, as Invoke expects them. Owns what it made.
class EventArgs {
public:
    explicit EventArgs(std::size_t count) : args_(count) {
        for (auto& arg : args_) VariantInit(&arg);
        next_ = count;
    }
    ~EventArgs() {
        for (auto& arg : args_) {
            if (arg.vt == (VT_ARRAY | VT_UI1 | VT_BYREF)) continue;  // our own array, below
            VariantClear(&arg);
        }
        for (SAFEARRAY* array : arrays_) SafeArrayDestroy(array);
        for (SAFEARRAY** holder : holders_) delete holder;
    }
    EventArgs(const EventArgs&) = delete;
    EventArgs& operator=(const EventArgs&) = delete;

    void Long(LONG value) {
        VARIANT& v = Next();
        v.vt = VT_I4;
        v.lVal = value;
    }
    void ULong(ULONG value) {
        VARIANT& v = Next();
        v.vt = VT_UI4;
        v.ulVal = value;
    }
    void Bool(VARIANT_BOOL value) {
        VARIANT& v = Next();
        v.vt = VT_BOOL;
        v.boolVal = value;
    }
    void BoolRef(VARIANT_BOOL* value) {
        VARIANT& v = Next();
        v.vt = VT_BYREF | VT_BOOL;
        v.pboolVal = value;
    }
    void Text(LPCWSTR text) {
        VARIANT& v = Next();
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(text);
        if (text && !v.bstrVal) failed_ = true;
    }
    void Bytes(const BYTE* data, ULONG size) {
        VARIANT& v = Next();
        SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, size);
        auto* holder = new (std::nothrow) SAFEARRAY*(array);
        if (!array || !holder) {
            SafeArrayDestroy(array);
            delete holder;
            failed_ = true;
            return;
        }
        if (size && data) std::memcpy(array->pvData, data, size);
        arrays_.push_back(array);
        holders_.push_back(holder);
        v.vt = VT_ARRAY | VT_UI1 | VT_BYREF;
        v.pparray = holder;
    }

    bool Failed() const { return failed_; }
    DISPPARAMS* Params() {
        params_ = DISPPARAMS{args_.data(), nullptr, static_cast<UINT>(args_.size()), 0};
        return &params_;
    }

private:
    VARIANT& Next() { return args_[--next_]; }

    std::vector<VARIANT> args_;
    std::size_t next_;
    std::vector<SAFEARRAY*> arrays_;
    std::vector<SAFEARRAY**> holders_;
    bool failed_ = false;
    DISPPARAMS params_{};
};

}  // namespace

HRESULT GetHttpMonTypeInfo(ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    std::lock_guard<std::mutex> lock(g_typeInfoMutex);
    if (!g_typeInfo) {
        ITypeLib* lib = nullptr;
        HRESULT hr = LoadRegTypeLib(LIBID_HttpMonitorLib, 1, 0, 0, &lib);
        if (FAILED(hr)) return hr;
        hr = lib->GetTypeInfoOfGuid(IID_IHttpMon, &g_typeInfo);
        lib->Release();
        if (FAILED(hr)) return hr;
    }
    g_typeInfo->AddRef();
    *info = g_typeInfo;
    return S_OK;
}

HttpMon::HttpMon(IUnknown* outer)
    : inner_(this), outer_(outer ? outer : &inner_), events_(this, DIID__IHttpMonEvents) {
    LockModule();
    AddObject(this);
}

HttpMon::~HttpMon() {
    RemoveObject(this);
    events_.UnadviseAll();
    UnlockModule();
}

HRESULT HttpMon::Create(IUnknown* outer, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    auto* created = new (std::nothrow) HttpMon(outer);
    if (!created) return E_OUTOFMEMORY;
    HRESULT hr = created->inner_.QueryInterface(riid, object);
    created->inner_.Release();  // the creation reference
    return hr;
}

HRESULT HttpMon::Inner::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown) {
        *object = static_cast<IUnknown*>(this);
    } else if (riid == IID_IDispatch || riid == IID_IHttpMon) {
        *object = static_cast<IHttpMon*>(owner_);
    } else if (riid == IID_IConnectionPointContainer) {
        *object = static_cast<IConnectionPointContainer*>(owner_);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    static_cast<IUnknown*>(*object)->AddRef();
    return S_OK;
}

ULONG HttpMon::Inner::AddRef() { return ++owner_->refs_; }

ULONG HttpMon::Inner::Release() {
    ULONG left = --owner_->refs_;
    if (left == 0) delete owner_;
    return left;
}

HRESULT HttpMon::QueryInterface(REFIID riid, void** object) {
    return outer_->QueryInterface(riid, object);
}

ULONG HttpMon::AddRef() { return outer_->AddRef(); }

ULONG HttpMon::Release() { return outer_->Release(); }

HRESULT HttpMon::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT HttpMon::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    return GetHttpMonTypeInfo(info);
}

HRESULT HttpMon::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* info = nullptr;
    HRESULT hr = GetHttpMonTypeInfo(&info);
    if (FAILED(hr)) return hr;
    hr = DispGetIDsOfNames(info, names, count, ids);
    info->Release();
    return hr;
}

HRESULT HttpMon::Invoke(DISPID member, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                        VARIANT* result, EXCEPINFO* exception, UINT* argError) {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* info = nullptr;
    HRESULT hr = GetHttpMonTypeInfo(&info);
    if (FAILED(hr)) return hr;
    hr = DispInvoke(static_cast<IHttpMon*>(this), info, member, flags, params, result, exception,
                    argError);
    info->Release();
    return hr;
}

HRESULT HttpMon::get_IEWindow(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = window_.load();
    return S_OK;
}

HRESULT HttpMon::put_IEWindow(LONG newVal) {
    InstallTrafficHook();
    window_.store(newVal);
    return S_OK;
}

HRESULT HttpMon::EnumConnectionPoints(IEnumConnectionPoints** points) {
    if (points) *points = nullptr;
    return E_NOTIMPL;
}

HRESULT HttpMon::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
    if (!point) return E_POINTER;
    *point = nullptr;
    if (riid != DIID__IHttpMonEvents) return CONNECT_E_NOCONNECTION;
    events_.AddRef();
    *point = &events_;
    return S_OK;
}

namespace {

HRESULT Raise(CConnectionPoint& point, DISPID member, EventArgs& args) {
    if (args.Failed()) return E_OUTOFMEMORY;
    point.Fire(member, args.Params());
    return S_OK;
}

}  // namespace

HRESULT HttpMon::Fire_OnRequest(LONG id, LONG containerId, LPCWSTR url, LPCWSTR headers,
                                LPCWSTR method, const BYTE* postData, ULONG postSize) {
    EventArgs args(6);
    args.Long(id);
    args.Long(containerId);
    args.Text(url);
    args.Text(headers);
    args.Text(method);
    args.Bytes(postData, postSize);
    return Raise(events_, DISPID_OnRequest, args);
}

HRESULT HttpMon::Fire_OnResponse(LONG id, LONG containerId, LPCWSTR url, LONG responseCode,
                                 LPCWSTR headers) {
    EventArgs args(5);
    args.Long(id);
    args.Long(containerId);
    args.Text(url);
    args.Long(responseCode);
    args.Text(headers);
    return Raise(events_, DISPID_OnResponse, args);
}

HRESULT HttpMon::Fire_OnRedirect(LONG id, LONG containerId, LONG redirectedId, LPCWSTR url,
                                 LPCWSTR redirectedUrl, LPCWSTR responseHeaders,
                                 LPCWSTR requestHeaders) {
    EventArgs args(7);
    args.Long(id);
    args.Long(containerId);
    args.Long(redirectedId);
    args.Text(url);
    args.Text(redirectedUrl);
    args.Text(responseHeaders);
    args.Text(requestHeaders);
    return Raise(events_, DISPID_OnRedirect, args);
}

HRESULT HttpMon::Fire_OnDataRecieved(LONG id, LONG containerId, LPCWSTR url, const BYTE* data,
                                     ULONG size, VARIANT_BOOL isComplete) {
    EventArgs args(5);
    args.Long(id);
    args.Long(containerId);
    args.Text(url);
    args.Bytes(data, size);
    args.Bool(isComplete);
    return Raise(events_, DISPID_OnDataRecieved, args);
}

namespace {

HRESULT RaiseText(CConnectionPoint& point, DISPID member, LONG id, LONG containerId, LPCWSTR url,
                  LPCWSTR text) {
    EventArgs args(4);
    args.Long(id);
    args.Long(containerId);
    args.Text(url);
    args.Text(text);
    return Raise(point, member, args);
}

}  // namespace

HRESULT HttpMon::Fire_OnCookieSent(LONG id, LONG containerId, LPCWSTR url, LPCWSTR cookies) {
    return RaiseText(events_, DISPID_OnCookieSent, id, containerId, url, cookies);
}

HRESULT HttpMon::Fire_OnCookieRecieved(LONG id, LONG containerId, LPCWSTR url, LPCWSTR cookies) {
    return RaiseText(events_, DISPID_OnCookieRecieved, id, containerId, url, cookies);
}

HRESULT HttpMon::Fire_OnCacheLoaded(LONG id, LONG containerId, LPCWSTR url, LPCWSTR location) {
    return RaiseText(events_, DISPID_OnCacheLoaded, id, containerId, url, location);
}

HRESULT HttpMon::Fire_OnMimeTypeAvailable(LONG id, LONG containerId, LPCWSTR url, LPCWSTR type) {
    return RaiseText(events_, DISPID_OnMimeTypeAvailable, id, containerId, url, type);
}

HRESULT HttpMon::Fire_OnP3PHeaderRecieved(LONG id, LONG containerId, LPCWSTR url,
                                          LPCWSTR p3PHeader) {
    return RaiseText(events_, DISPID_OnP3PHeaderRecieved, id, containerId, url, p3PHeader);
}

HRESULT HttpMon::Fire_OnError(LONG id, LONG containerId, LPCWSTR url, LONG result, LONG errorCode) {
    EventArgs args(5);
    args.Long(id);
    args.Long(containerId);
    args.Text(url);
    args.Long(result);
    args.Long(errorCode);
    return Raise(events_, DISPID_OnError, args);
}

HRESULT HttpMon::Fire_ConfirmRequest(LONG id, LONG containerId, LPCWSTR url, LONG totalInstances,
                                     VARIANT_BOOL* itsMine) {
    EventArgs args(5);
    args.Long(id);
    args.Long(containerId);
    args.Text(url);
    args.Long(totalInstances);
    args.BoolRef(itsMine);
    return Raise(events_, DISPID_ConfirmRequest, args);
}

HRESULT HttpMon::Fire_OnProgress(LONG id, LONG containerId, LPCWSTR url, LONG grfBSCF,
                                 ULONG progress, ULONG progressMax) {
    EventArgs args(6);
    args.Long(id);
    args.Long(containerId);
    args.Text(url);
    args.Long(grfBSCF);
    args.ULong(progress);
    args.ULong(progressMax);
    return Raise(events_, DISPID_OnProgress, args);
}

HRESULT HttpMon::Fire_GetIServiceProviderOnStart(LONG id, LONG containerId, LPCWSTR url, LONG ptr) {
    EventArgs args(4);
    args.Long(id);
    args.Long(containerId);
    args.Text(url);
    args.Long(ptr);
    return Raise(events_, DISPID_GetIServiceProviderOnStart, args);
}

}  // namespace httpmon

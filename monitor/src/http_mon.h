// HttpMon: the component's one class. IHttpMon (dual) with the IEWindow
// property, and one connection point for _IHttpMonEvents. Aggregatable.
#pragma once

#include <com/connection_point_impl.h>
#include <com/typelib.h>
#include <monitor/http_mon.h>

#include <atomic>

namespace httpmon {

class HttpMon : public IHttpMon, public IConnectionPointContainer {
public:
    // With an outer object only IID_IUnknown may be asked for
    // (CLASS_E_NOAGGREGATION); the inner unknown is then handed out.
    static HRESULT Create(IUnknown* outer, REFIID riid, void** object);

    // IUnknown (delegates to the outer object when aggregated).
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IDispatch, from the registered type library.
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                          DISPID* ids) override;
    HRESULT Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

    // IHttpMon
    HRESULT get_IEWindow(LONG* pVal) override;
    HRESULT put_IEWindow(LONG newVal) override;

    // IConnectionPointContainer
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

    LONG IEWindow() const { return window_.load(); }
    UINT SinkCount() const { return events_.ConnectionCount(); }

    // The events, raised synchronously to every connected sink in
    // connection order with the parameters in declared order (packed in
    // reverse for Invoke). Null texts travel as null BSTRs; bytes as a
    // VT_ARRAY|VT_UI1|VT_BYREF array that lives for the call. E_OUTOFMEMORY
    // (and nothing raised) when the arguments cannot be built.
    HRESULT Fire_OnRequest(LONG id, LONG containerId, LPCWSTR url, LPCWSTR headers, LPCWSTR method,
                           const BYTE* postData, ULONG postSize);
    HRESULT Fire_OnResponse(LONG id, LONG containerId, LPCWSTR url, LONG responseCode,
                            LPCWSTR headers);
    HRESULT Fire_OnRedirect(LONG id, LONG containerId, LONG redirectedId, LPCWSTR url,
                            LPCWSTR redirectedUrl, LPCWSTR responseHeaders, LPCWSTR requestHeaders);
    HRESULT Fire_OnDataRecieved(LONG id, LONG containerId, LPCWSTR url, const BYTE* data,
                                ULONG size, VARIANT_BOOL isComplete);
    HRESULT Fire_OnCookieSent(LONG id, LONG containerId, LPCWSTR url, LPCWSTR cookies);
    HRESULT Fire_OnCookieRecieved(LONG id, LONG containerId, LPCWSTR url, LPCWSTR cookies);
    HRESULT Fire_OnCacheLoaded(LONG id, LONG containerId, LPCWSTR url, LPCWSTR location);
    HRESULT Fire_OnMimeTypeAvailable(LONG id, LONG containerId, LPCWSTR url, LPCWSTR type);
    HRESULT Fire_OnP3PHeaderRecieved(LONG id, LONG containerId, LPCWSTR url, LPCWSTR p3PHeader);
    HRESULT Fire_OnError(LONG id, LONG containerId, LPCWSTR url, LONG result, LONG errorCode);
    // `itsMine` is passed by reference (VT_BYREF|VT_BOOL); a sink claims the
    // request by setting it.
    HRESULT Fire_ConfirmRequest(LONG id, LONG containerId, LPCWSTR url, LONG totalInstances,
                                VARIANT_BOOL* itsMine);
    HRESULT Fire_OnProgress(LONG id, LONG containerId, LPCWSTR url, LONG grfBSCF, ULONG progress,
                            ULONG progressMax);
    HRESULT Fire_GetIServiceProviderOnStart(LONG id, LONG containerId, LPCWSTR url, LONG ptr);

private:
    // The object's own identity, which never delegates.
    class Inner : public IUnknown {
    public:
        explicit Inner(HttpMon* owner) : owner_(owner) {}
        HRESULT QueryInterface(REFIID riid, void** object) override;
        ULONG AddRef() override;
        ULONG Release() override;

    private:
        HttpMon* owner_;
    };

    explicit HttpMon(IUnknown* outer);
    virtual ~HttpMon();

    Inner inner_;
    IUnknown* outer_;  // the outer object, or &inner_
    std::atomic<ULONG> refs_{1};
    std::atomic<LONG> window_{0};
    CConnectionPoint events_;
};

// The type information of IHttpMon from the registered library, loaded on
// first use and kept; the caller gets its own reference.
HRESULT GetHttpMonTypeInfo(ITypeInfo** info);

}  // namespace httpmon

// The default way a template's ActiveX control is made: CoCreateInstance of
// its class id; when no class answers, a placeholder object that accepts the
// browser's Navigate (dispatch id 104) and remembers the address.
#include <com/activation.h>
#include <com/dispatch.h>
#include <com/hresult.h>
#include <com/variant.h>
#include <ui/activex.h>
#include <ui/activex_site.h>

#include <atomic>
#include <string>

#include "activex_default.h"

namespace ui {
namespace {

constexpr DISPID kNavigate = 104;

class PlaceholderControl final : public IDispatch {
public:
    explicit PlaceholderControl(HWND host) : host_(host) {}

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (count != 1 || !names || !ids) return DISP_E_UNKNOWNNAME;
        if (std::wstring(names[0]) != L"Navigate") return DISP_E_UNKNOWNNAME;
        ids[0] = kNavigate;
        return S_OK;
    }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*,
                   EXCEPINFO*, UINT*) override {
        if (member != kNavigate || !(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        if (!params || params->cArgs < 1) return DISP_E_BADPARAMCOUNT;
        // Arguments come last first: the address is the last one.
        const VARIANT& url = params->rgvarg[params->cArgs - 1];
        const wchar_t* text = nullptr;
        if (url.vt == VT_BSTR) text = url.bstrVal;
        if (url.vt == (VT_BYREF | VT_VARIANT) && url.pvarVal && url.pvarVal->vt == VT_BSTR)
            text = url.pvarVal->bstrVal;
        if (url.vt != VT_BSTR && !text) return DISP_E_TYPEMISMATCH;
        PlaceholderNavigate(host_, text ? text : L"");
        return S_OK;
    }

private:
    std::atomic<ULONG> refs_{1};
    HWND host_;
};

}  // namespace

void* CreateHostedControl(const wchar_t* classId, HWND host, HWND content) {
    CLSID clsid{};
    IUnknown* unknown = nullptr;
    if (SUCCEEDED(CLSIDFromString(classId, &clsid)) &&
        SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&unknown))) &&
        unknown) {
        IHostedControl* site = nullptr;
        if (SUCCEEDED(
                unknown->QueryInterface(IID_IHostedControl, reinterpret_cast<void**>(&site))) &&
            site) {
            site->SetHostWindows(host, content);
            site->Release();
        }
        return unknown;
    }
    return static_cast<IUnknown*>(new PlaceholderControl(host));
}

void ReleaseHostedControl(void* unknown) {
    if (unknown) static_cast<IUnknown*>(unknown)->Release();
}

}  // namespace ui

// The control object: IDispatch for the program, IHostedControl for the
// window layer, and the current navigation.
#include <browser/web_browser.h>
#include <com/activation.h>
#include <com/bstr.h>
#include <com/builtin_class.h>
#include <com/dispatch.h>
#include <com/ref_counted.h>
#include <com/safearray.h>
#include <com/variant.h>
#include <kernel/error.h>
#include <kernel/thread.h>
#include <kernel/thread_task.h>
#include <kernel/utf8.h>
#include <ui/activex_site.h>
#include <ui/window.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "navigation.h"
#include "parse_worker.h"
#include "url_resolve.h"

namespace browser {
namespace {

// The test helpers invoke these numbers directly (104, 211 and 212), so they must stay in step.
constexpr DISPID kNavigate = 104;
constexpr DISPID kLocationUrl = 211;
constexpr DISPID kBusy = 212;

// The bytes of a PostData argument: a byte array, directly or through a
// VARIANT reference; empty for anything else.
std::string BytesArgument(const VARIANT& v) {
    // Only one level of VARIANT reference is followed.
    const VARIANT* value = v.vt == (VT_BYREF | VT_VARIANT) ? v.pvarVal : &v;
    if (!value || value->vt != (VT_ARRAY | VT_UI1) || !value->parray) return {};
    SAFEARRAY* array = value->parray;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data)) || !data) return {};
    // The length is the first dimension's element count: a vector of 12 bytes gives a 12-byte
    // string.
    std::string bytes(static_cast<const char*>(data), array->rgsabound[0].cElements);
    SafeArrayUnaccessData(array);
    return bytes;
}

// The BSTR an argument holds, directly or through a VARIANT reference.
const wchar_t* StringArgument(const VARIANT& v, bool* isString) {
    const VARIANT* value = &v;
    if (v.vt == (VT_BYREF | VT_VARIANT)) value = v.pvarVal;
    *isString = value && value->vt == VT_BSTR;
    return *isString ? value->bstrVal : nullptr;
}

class WebBrowser final : public com::RefCounted<IDispatch, IHostedControl> {
public:
    WebBrowser() : uiThread_(GetCurrentThreadId()) {}

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** object) override {
        IUnknown* found = nullptr;
        // IUnknown and IDispatch give the same pointer, so identity comparisons hold; any other
        // interface leaves `found` null.
        if (riid == IID_IUnknown || riid == IID_IDispatch)
            found = static_cast<IDispatch*>(this);
        else if (riid == IID_IHostedControl)
            found = static_cast<IHostedControl*>(this);
        return com::HandOut(found, object);
    }

    // IHostedControl
    HRESULT SetHostWindows(HWND host, HWND content) override {
        // Guarded because StartNavigation reads content_ under the same mutex.
        std::lock_guard lock(mutex_);
        host_ = host;
        content_ = content;
        return S_OK;
    }

    // IDispatch
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (!names || !ids) return E_POINTER;
        HRESULT hr = S_OK;
        // Names are compared with case; every slot is filled even when one name is unknown, and
        // the call then reports DISP_E_UNKNOWNNAME.
        for (UINT i = 0; i < count; ++i) {
            const std::wstring name = names[i] ? names[i] : L"";
            ids[i] = name == L"Navigate"      ? kNavigate
                     : name == L"LocationURL" ? kLocationUrl
                     : name == L"Busy"        ? kBusy
                                              : DISPID_UNKNOWN;
            if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO*, UINT*) override {
        switch (member) {
            case kNavigate: {
                if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
                // With five arguments rgvarg[4] is the address, rgvarg[1] PostData and rgvarg[0]
                // Headers; with four, PostData is rgvarg[0] and there are no headers.
                if (!params || params->cArgs < 1 || params->cArgs > 5) return DISP_E_BADPARAMCOUNT;
                // Arguments come last first: the address is the last one,
                // Headers (when all five are given) the first.
                bool isString = false;
                const wchar_t* url = StringArgument(params->rgvarg[params->cArgs - 1], &isString);
                if (!isString) return DISP_E_TYPEMISMATCH;
                std::wstring headers;
                // A Headers argument that is not a string is ignored.
                if (params->cArgs == 5)
                    if (const wchar_t* h = StringArgument(params->rgvarg[0], &isString); h)
                        headers = h;
                std::string body;
                if (params->cArgs >= 4) body = BytesArgument(params->rgvarg[params->cArgs - 4]);
                return Navigate(url ? url : L"", headers, body);
            }
            case kLocationUrl:
            case kBusy: {
                if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
                // A caller that gives no result slot gets success and no value.
                if (!result) return S_OK;
                VariantInit(result);
                if (member == kBusy) {
                    result->vt = VT_BOOL;
                    result->boolVal = busy_ ? VARIANT_TRUE : VARIANT_FALSE;
                } else {
                    std::lock_guard lock(mutex_);
                    result->vt = VT_BSTR;
                    // The mutex guards location_ against Navigate, which may run on another
                    // thread.
                    result->bstrVal = SysAllocString(location_.c_str());
                }
                return S_OK;
            }
            default:
                return DISP_E_MEMBERNOTFOUND;
        }
    }

private:
    // The navigation goes before the worker, since it was built with a reference to *parser_.
    ~WebBrowser() {
        if (navigation_) navigation_->Cancel();
        navigation_.reset();
        parser_.reset();
    }

    HRESULT Navigate(const std::wstring& url, const std::wstring& headers,
                     const std::string& body) {
        {
            std::lock_guard lock(mutex_);
            // The address is recorded as given, at once, so LocationURL reports it even when the
            // navigation later loads nothing.
            location_ = url;
        }
        // Busy turns true before Navigate returns; the reference taken next keeps the control
        // alive until the task has run, and the task gives it back.
        ++pending_;
        busy_ = true;
        AddRef();
        auto run = [this, url, headers, body] {
            StartNavigation(url, headers, body);
            --pending_;
            UpdateBusy();
            Release();
        };
        if (GetCurrentThreadId() == uiThread_) {
            // On the user-interface thread the navigation starts inline, before Navigate returns.
            run();
        } else if (!PostThreadTask(uiThread_, run)) {
            // When the task cannot be posted, the count and reference taken above are given back.
            --pending_;
            Release();
            return E_FAIL;
        }
        return S_OK;
    }

    // On the user-interface thread.
    void StartNavigation(const std::wstring& url, const std::wstring& headers,
                         const std::string& body) {
        // A new navigation always cancels the current one, even when the new address loads
        // nothing.
        if (navigation_) navigation_->Cancel();
        navigation_.reset();
        HWND content;
        {
            std::lock_guard lock(mutex_);
            content = content_;
        }
        // about:blank, and anything that is not http(s), loads nothing.
        const auto address = NormalizeHttpUrl(utf8::FromWide(url));
        // Non-http addresses, or a content window that is missing or destroyed, leave no
        // navigation, so Busy then depends only on pending handoffs.
        if (!address || !content || !IsWindow(content)) return;
        // Created on first use and reused by every later navigation of this control.
        if (!parser_) parser_ = std::make_unique<ParseWorker>();
        std::string extra = utf8::FromWide(headers);
        // Headers are ended with CRLF so more can be appended: "X-A: 1" becomes "X-A: 1\r\n".
        if (!extra.empty() && !extra.ends_with("\r\n")) extra += "\r\n";
        // A form's body, as a browser posts one, unless the caller said otherwise.
        if (!body.empty() && extra.find("Content-Type:") == std::string::npos)
            extra += "Content-Type: application/x-www-form-urlencoded\r\n";
        navigation_ =
            std::make_shared<Navigation>(content, uiThread_, *parser_, [this] { UpdateBusy(); });
        navigation_->Start(*address, extra, body);
    }

    // Busy while any handoff is still waiting or the current navigation reports itself busy.
    void UpdateBusy() { busy_ = pending_ > 0 || (navigation_ && navigation_->Busy()); }

    // The thread that created the control; StartNavigation runs only there.
    const DWORD uiThread_;
    std::mutex mutex_;
    HWND host_ = nullptr;
    HWND content_ = nullptr;
    std::wstring location_;
    std::atomic<int> pending_{0};  // navigations handed to the UI thread, not started yet
    std::atomic<bool> busy_{false};
    // User-interface thread only.
    std::unique_ptr<ParseWorker> parser_;
    std::shared_ptr<Navigation> navigation_;
};

com::BuiltinClassObject classObject([]() -> IUnknown* {
    return static_cast<IDispatch*>(new WebBrowser);
});

// *object is cleared first, so every failure leaves it null.
HRESULT GetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_WebBrowser) return CLASS_E_CLASSNOTAVAILABLE;
    return classObject.QueryInterface(riid, object);
}

}  // namespace

HRESULT RegisterWebBrowserClass() {
    return CoRegisterBuiltinClass(CLSID_WebBrowser, &GetClassObject);
}

HRESULT RevokeWebBrowserClass() { return CoRevokeBuiltinClass(CLSID_WebBrowser); }

}  // namespace browser

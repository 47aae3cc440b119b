/*
 * Navigate reaches the hosted control's IDispatch through its IUnknown and invokes dispatch id 104
 * with the address and four optional by-reference arguments. A missing control or a failed query
 * ends it silently, and a failed call leaves only a debug line.
 */
#include "web_browser2.h"

#include <com/bstr.h>
#include <com/dispatch.h>
#include <kernel/error.h>

namespace {
constexpr DISPID kDispidNavigate = 104;
}

void CWebBrowser2::Navigate(LPCWSTR url, VARIANT* flags, VARIANT* targetFrameName,
                            VARIANT* postData, VARIANT* headers) {
    auto* unknown = static_cast<IUnknown*>(GetControlUnknown());
    if (!unknown) return;
    IDispatch* dispatch = nullptr;
    if (FAILED(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) ||
        !dispatch)
        return;

    // Arguments travel last first; the optional ones by reference, as the
    // control's type information declares them.
    VARIANT args[5];
    // Reverse order: args[0] holds headers and args[3] holds flags.
    VARIANT* optional[4] = {headers, postData, targetFrameName, flags};
    for (int i = 0; i < 4; ++i) {
        VariantInit(&args[i]);
        args[i].vt = VT_BYREF | VT_VARIANT;
        args[i].pvarVal = optional[i];
    }
    VariantInit(&args[4]);
    args[4].vt = VT_BSTR;
    args[4].bstrVal = SysAllocString(url);
    DISPPARAMS params{args, nullptr, 5, 0};
    const HRESULT hr = dispatch->Invoke(kDispidNavigate, IID_NULL, LOCALE_USER_DEFAULT,
                                        DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    if (FAILED(hr)) OutputDebugStringW(L"browser: Navigate failed");
    // Only the BSTR made here is freed; the referenced variants stay the caller's.
    SysFreeString(args[4].bstrVal);
    dispatch->Release();
}

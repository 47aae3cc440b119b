/*
 * Records each method call a test sink receives into a CallLog shared by several sinks, copying
 * the arguments so they outlive the call. The log frees the copies on Clear or on destruction.
 * Referenced byte arrays are kept as raw bytes beside a marker variant, and by-reference booleans
 * are noted but not copied.
 */
#include "test_sink.h"

#include <monitor/http_mon.h>

CallLog::~CallLog() { Clear(); }

void CallLog::Clear() {
    for (auto& call : calls)
        for (auto& arg : call.args) VariantClear(&arg);
    calls.clear();
}

HRESULT TestSink::QueryInterface(REFIID riid, void** object) {
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID__IHttpMonEvents) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT TestSink::Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*,
                         EXCEPINFO*, UINT*) {
    // Property gets and puts are refused, so only method calls reach the log.
    if (flags != DISPATCH_METHOD) return DISP_E_MEMBERNOTFOUND;
    SinkCall call{id_, member, {}, {}};
    for (UINT i = 0; i < params->cArgs; ++i) {
        const VARIANT& arg = params->rgvarg[i];
        VARIANT copy;
        VariantInit(&copy);
        std::vector<BYTE> bytes;
        // The bytes lie between the array's bounds, so bounds 0 and 3 give 4 bytes. The variant
        // keeps only its type, so VariantClear has nothing of the caller's to free.
        if (arg.vt == (VT_ARRAY | VT_UI1 | VT_BYREF)) {
            SAFEARRAY* array = *arg.pparray;
            void* data = nullptr;
            LONG low = 0, high = -1;
            SafeArrayGetLBound(array, 1, &low);
            SafeArrayGetUBound(array, 1, &high);
            SafeArrayAccessData(array, &data);
            bytes.assign(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + (high - low + 1));
            SafeArrayUnaccessData(array);
            copy.vt = arg.vt;  // marks where the bytes were
        } else if (arg.vt == (VT_BYREF | VT_BOOL)) {
            copy.vt = arg.vt;
            // A claiming sink answers ConfirmRequest by writing into the caller's flag; other
            // by-reference booleans are left untouched.
            if (claim && member == DISPID_ConfirmRequest) *arg.pboolVal = VARIANT_TRUE;
        } else {
            VariantCopy(&copy, &arg);
        }
        call.args.push_back(copy);
        call.bytes.push_back(bytes);
    }
    log_.calls.push_back(std::move(call));
    return result_;
}

std::wstring Text(const VARIANT& v) {
    if (v.vt != VT_BSTR) return L"<not a string>";
    return v.bstrVal ? std::wstring(v.bstrVal, SysStringLen(v.bstrVal)) : L"<null>";
}

#include "http_event_sink.h"

#include <com/hresult.h>
#include <com/variant.h>
#include <report_log.h>

namespace {

// Arguments arrive last first: the event's declared parameter `position`
// (0 = its first parameter, `id`) sits at index cArgs - 1 - position.
const VARIANT* Argument(const DISPPARAMS* params, UINT position) {
    if (!params || !params->rgvarg || position >= params->cArgs) return nullptr;
    return &params->rgvarg[params->cArgs - 1 - position];
}

const wchar_t* Text(const DISPPARAMS* params, UINT position, const wchar_t* fallback) {
    const VARIANT* arg = Argument(params, position);
    if (!arg) return fallback;
    if (arg->vt == VT_BSTR) return arg->bstrVal ? arg->bstrVal : fallback;
    if (arg->vt == (VT_BYREF | VT_BSTR))
        return arg->pbstrVal && *arg->pbstrVal ? *arg->pbstrVal : fallback;
    return fallback;
}

LONG Number(const DISPPARAMS* params, UINT position) {
    const VARIANT* arg = Argument(params, position);
    if (!arg) return 0;
    switch (arg->vt) {
        case VT_I4:
            return arg->lVal;
        case VT_UI4:
            return static_cast<LONG>(arg->ulVal);
        default:
            return 0;
    }
}

}  // namespace

HRESULT CHttpEventSink::QueryInterface(REFIID, void** object) {
    if (!object) return E_POINTER;
    *object = static_cast<IDispatch*>(this);
    return S_OK;
}

HRESULT CHttpEventSink::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
HRESULT CHttpEventSink::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT CHttpEventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT CHttpEventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                               EXCEPINFO*, UINT*) {
    if (!m_pLog) return S_OK;
    CReportLog& log = *m_pLog;
    // Declared positions: every event starts with id (0), containerId (1),
    // and all but OnRedirect continue with url (2).
    switch (id) {
        case 1:  // OnRequest(id, containerId, url, headers, method, postData)
            log.Write(L"\r\nRequest URL:%s\r\n\r\n", Text(params, 2, L""));
            break;
        case 2:  // OnResponse(id, containerId, url, responseCode, headers)
            log.Write(L"\r\nResponse From URL: %s\r\nResponseHeader: %s\r\n", Text(params, 2, L""),
                      Text(params, 4, L"NOTHING"));
            break;
        case 3:  // OnRedirect(id, containerId, redirectedId, url, redirectedUrl,
                 //            responseHeaders, requestHeaders)
            log.Write(L"\r\nResponse From URL: %s\r\nResponseHeader: %sRedirect To: %s\r\n\r\n",
                      Text(params, 3, L""), Text(params, 5, L"NOTHING"),
                      Text(params, 4, L"NOTHING"));
            break;
        case 7:  // OnCacheLoaded(id, containerId, url, location)
            log.Write(L"Load %s From Cache.\r\nCache Path: %s\r\n", Text(params, 2, L""),
                      Text(params, 3, L"NULL POINTER"));
            break;
        case 9:  // OnP3PHeaderRecieved(id, containerId, url, p3PHeader)
            log.Write(L"From URL: %s\r\nRecieved P3P Header: %s\r\n", Text(params, 2, L""),
                      Text(params, 3, L"NOTHING"));
            break;
        case 10:  // OnError(id, containerId, url, result, errorCode)
            log.Write(L"\r\nHttp Error Occurs When Request %s \r\nHttp Error Code: %d\r\n\r\n",
                      Text(params, 2, L""), static_cast<int>(Number(params, 4)));
            break;
        case 11: {  // ConfirmRequest(id, containerId, url, totalInstances, itsMine):
                    // the sink claims every request, before the entry is written
            const VARIANT* mine = Argument(params, 4);
            if (mine && mine->vt == (VT_BYREF | VT_BOOL) && mine->pboolVal)
                *mine->pboolVal = VARIANT_TRUE;
            log.Write(L"\r\nConfirm Request URL: %s\r\n\r\n", Text(params, 2, L""));
            break;
        }
        default:
            break;
    }
    return S_OK;
}

// Bindings for clients: fetch one address through the session's protocol for
// its scheme (a registered namespace handler first, else the built-in one)
// and get its progress, body and result back on the calling thread.
//
// Threads. Every callback of IBindStatusCallback comes on the thread that
// called BindToUrl (the binding's thread), never inside another callback of
// the same binding, and never re-entrantly inside BindToUrl except for
// GetBindInfo and OnStartBinding. The binding's thread must run tasks posted
// to it (kernel/thread_task.h): the UI thread does once its loop runs (the
// window layer registers it); any other thread must call RunThreadTasks until
// OnStopBinding has come. Tasks posted before a thread runs its loop wait
// until it does.
//
// Order of callbacks of one binding:
//   GetBindInfo, OnStartBinding        (both inside BindToUrl)
//   OnProgress*                        (BINDSTATUS_* as the protocol reports
//                                       them: SENDINGREQUEST, COOKIE_SENT,
//                                       REDIRECTING (text: the new address),
//                                       MIMETYPEAVAILABLE, COOKIE_STATE_ACCEPT,
//                                       P3P_HEADER, CACHEFILENAMEAVAILABLE
//                                       (text: the path of the file that
//                                       holds the whole body once done) ...)
//   OnDataAvailable*                   (interleaved with OnProgress)
//   OnStopBinding                      (exactly once, always last)
// Once BindToUrl has returned S_OK, OnStopBinding is sure to come, also for
// an address that cannot be fetched (its failure is the result).
#pragma once

#include <com/service_provider.h>
#include <urlmon/http_info.h>
#include <urlmon/negotiate.h>
#include <urlmon/protocol.h>
#include <urlmon/types.h>

// This layer's own client interfaces.
inline constexpr IID IID_IBinding = {
    0x13EC488A, 0x0C1B, 0x4BCC, {0x89, 0x30, 0x2E, 0x54, 0x08, 0x9F, 0x60, 0x0B}};
inline constexpr IID IID_IBindStatusCallback = {
    0x92D2AD44, 0x7F3D, 0x49E9, {0x8D, 0x10, 0x54, 0xDF, 0xBE, 0xD8, 0x38, 0x73}};

// Handed to the client in OnStartBinding and by BindToUrl. It also answers
// IWinInetHttpInfo (the status code, content type and headers of the latest
// hop, forwarded to the protocol object while it is alive) and
// IInternetBindInfo (GetBindString(BINDSTRING_URL): the current address).
struct IBinding : IUnknown {
    // Stops the transfer. From the binding's thread: no OnDataAvailable or
    // OnProgress follows; OnStopBinding(E_ABORT) comes later (posted), unless
    // the result had been delivered already (then S_FALSE). From another
    // thread: the same, the callbacks already posted may still come first.
    virtual HRESULT Abort() = 0;
};

struct IBindStatusCallback : IUnknown {
    // Fills the request's verb and body: info->dwBindVerb (BINDVERB_GET or
    // BINDVERB_POST) and, for a body, stgmedData/cbstgmedData (the binding
    // takes ownership and releases it with ReleaseStgMedium). info->cbSize is
    // set by the binding, the rest is zeroed. *bindFlags may be left as is.
    virtual HRESULT GetBindInfo(DWORD* bindFlags, BINDINFO* info) = 0;
    // A failure cancels the binding: BindToUrl returns it, no other callback
    // follows.
    virtual HRESULT OnStartBinding(IBinding* binding) = 0;
    // status: BINDSTATUS_*; progress/progressMax: bytes of the body so far
    // and expected (0 unknown); text as the protocol gave it (may be null).
    virtual HRESULT OnProgress(ULONG progress, ULONG progressMax, ULONG status, LPCWSTR text) = 0;
    // Body bytes in order, as the binding read them from the protocol; the
    // bytes are valid during the call only. The binding reads everything the
    // protocol delivers, whether the client keeps it or not, in steps that
    // leave the thread's loop free in between. `flags`: BSCF_* (FIRST on the
    // first call, LAST on the last, which may carry 0 bytes).
    virtual HRESULT OnDataAvailable(DWORD flags, const BYTE* data, ULONG size) = 0;
    // The end: S_OK when a reply came (of any HTTP status; ask the binding's
    // IWinInetHttpInfo for it), else a failing INET_E_*/E_ABORT with the
    // WinInet error number (12007 name not resolved, 12029 cannot connect,
    // 12002 timed out, 12175 TLS failure, 12156 too many redirects ...).
    virtual HRESULT OnStopBinding(HRESULT result, DWORD error, LPCWSTR text) = 0;
};
// Services: the binding offers its protocol an IServiceProvider. It answers
// from the callback's own IServiceProvider when the callback has one (QI),
// else, for IHttpNegotiate and IWindowForBindingUI, from the callback itself
// if it answers that interface. The browser hands out IWindowForBindingUI,
// IHTMLWindow2 and IHttpNegotiate this way (BeginningTransaction's additional
// headers carry its Referer).

// Starts fetching `url` (http or https, or a scheme a namespace handler was
// registered for). S_OK: the binding runs and *binding (when not null) holds
// a reference. Failures: E_INVALIDARG (null url or callback),
// INET_E_UNKNOWN_PROTOCOL (no protocol for the scheme), INET_E_INVALID_URL,
// or the failure of GetBindInfo/OnStartBinding; then no further callback
// comes.
HRESULT BindToUrl(LPCWSTR url, IBindStatusCallback* callback, IBinding** binding);

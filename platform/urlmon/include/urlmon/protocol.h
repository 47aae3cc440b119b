// Pluggable protocols: the interfaces between a binding and the object that
// moves the bytes for one request.
//
// Call order a protocol sees from a binding: Start (on the binding's thread),
// then Continue for every PROTOCOLDATA the protocol passed to Switch, Read
// after each ReportData and after a successful ReportResult (until E_PENDING
// or S_FALSE), Abort when the client gives up, and Terminate once the
// binding is done with it (after ReportResult, or after Abort). All of these
// come on the binding's thread.
#pragma once

#include <urlmon/types.h>

inline constexpr IID IID_IInternetBindInfo = {
    0x79EAC9E1, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};
inline constexpr IID IID_IInternetProtocolRoot = {
    0x79EAC9E3, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};
inline constexpr IID IID_IInternetProtocol = {
    0x79EAC9E4, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};
inline constexpr IID IID_IInternetProtocolSink = {
    0x79EAC9E5, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};
inline constexpr IID IID_IInternetThreadSwitch = {
    0x79EAC9E8, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};
inline constexpr IID IID_IInternetPriority = {
    0x79EAC9EB, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};
inline constexpr IID IID_IInternetProtocolInfo = {
    0x79EAC9EC, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};

struct IInternetProtocolSink;

// Offered by the binding to its protocol.
struct IInternetBindInfo : IUnknown {
    // Fills `info` up to info->cbSize (see BINDINFO); *bindFlags gets BINDF_*.
    virtual HRESULT GetBindInfo(DWORD* bindFlags, BINDINFO* info) = 0;
    // For BINDSTRING_URL: one string, the address the request is at now (the
    // latest redirect target once a redirect was reported). Each string is
    // CoTaskMemAlloc'ed and freed by the caller. E_INVALIDARG for kinds the
    // binding does not know.
    virtual HRESULT GetBindString(ULONG kind, LPOLESTR* strings, ULONG count, ULONG* fetched) = 0;
};

struct IInternetProtocolRoot : IUnknown {
    // Starts the request for `url`. S_OK or E_PENDING: the rest comes
    // through `sink`. A failure returned here ends the request without
    // ReportResult.
    virtual HRESULT Start(LPCWSTR url, IInternetProtocolSink* sink, IInternetBindInfo* bindInfo,
                          DWORD flags, HANDLE_PTR reserved) = 0;
    // Called on the binding's thread with the PROTOCOLDATA given to Switch.
    virtual HRESULT Continue(PROTOCOLDATA* data) = 0;
    // Stops the transfer; the protocol still reports `reason` through
    // ReportResult unless it had reported a result already.
    virtual HRESULT Abort(HRESULT reason, DWORD options) = 0;
    // The binding is done: the protocol drops its sink and bind info.
    virtual HRESULT Terminate(DWORD options) = 0;
    virtual HRESULT Suspend() = 0;
    virtual HRESULT Resume() = 0;
};

struct IInternetProtocol : IInternetProtocolRoot {
    // Hands out body bytes that have arrived: S_OK with *read > 0, E_PENDING
    // when none are there yet (more will be reported by ReportData), S_FALSE
    // at the end of the body (*read may still be > 0).
    virtual HRESULT Read(void* buffer, ULONG size, ULONG* read) = 0;
    virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) = 0;
    virtual HRESULT LockRequest(DWORD options) = 0;
    virtual HRESULT UnlockRequest() = 0;
};

// Offered by the binding (or by whatever sits between the binding and the
// protocol) to the protocol.
struct IInternetProtocolSink : IUnknown {
    // Asks for `data` to come back through Continue on the binding's thread.
    // May be called from any thread; returns at once. The built-in protocol
    // calls it from the layer's network thread (never after its Terminate
    // has returned): an object in between forwards it without touching
    // anything bound to the binding's thread, and counts references
    // atomically.
    virtual HRESULT Switch(PROTOCOLDATA* data) = 0;
    // BINDSTATUS_* with its text (may be null).
    virtual HRESULT ReportProgress(ULONG status, LPCWSTR text) = 0;
    // BSCF_* flags; bytes arrived so far and the expected total (0 unknown).
    virtual HRESULT ReportData(DWORD flags, ULONG progress, ULONG progressMax) = 0;
    // The end: S_OK or a failing INET_E_*/E_ABORT, with the WinInet error
    // number (0 on success) and an optional text.
    virtual HRESULT ReportResult(HRESULT result, DWORD error, LPCWSTR text) = 0;
};

using PARSEACTION = DWORD;
using QUERYOPTION = DWORD;

struct IInternetProtocolInfo : IUnknown {
    virtual HRESULT ParseUrl(LPCWSTR url, PARSEACTION action, DWORD flags, LPWSTR result,
                             DWORD resultSize, DWORD* resultLength, DWORD reserved) = 0;
    virtual HRESULT CombineUrl(LPCWSTR baseUrl, LPCWSTR relativeUrl, DWORD flags, LPWSTR result,
                               DWORD resultSize, DWORD* resultLength, DWORD reserved) = 0;
    virtual HRESULT CompareUrl(LPCWSTR url1, LPCWSTR url2, DWORD flags) = 0;
    virtual HRESULT QueryInfo(LPCWSTR url, QUERYOPTION option, DWORD flags, LPVOID buffer,
                              DWORD bufferSize, DWORD* resultSize, DWORD reserved) = 0;
};

struct IInternetPriority : IUnknown {
    virtual HRESULT SetPriority(LONG priority) = 0;
    virtual HRESULT GetPriority(LONG* priority) = 0;
};

struct IInternetThreadSwitch : IUnknown {
    virtual HRESULT Prepare() = 0;
    virtual HRESULT Continue() = 0;
};

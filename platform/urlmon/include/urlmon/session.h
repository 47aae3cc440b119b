// The process's internet session: which protocol handles a request.
#pragma once

#include <com/unknown.h>
#include <urlmon/types.h>

inline constexpr IID IID_IInternetSession = {
    0x79EAC9E7, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};

// The built-in http and https protocols, registered as built-in classes the
// first time the session is obtained (CoInternetGetSession); their class
// objects make one protocol object per request and decline aggregation.
inline constexpr CLSID CLSID_HttpProtocol = {
    0x79EAC9E2, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};
inline constexpr CLSID CLSID_HttpSProtocol = {
    0x79EAC9E5, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};

struct IInternetSession : IUnknown {
    // Adds a temporary handler for scheme `name` ("http"): bindings started
    // afterwards ask `factory` first for their protocol object, the latest
    // registration first. The session keeps a reference to the factory until
    // UnregisterNameSpace. Patterns are not used (pass 0 and null). Safe from
    // any thread.
    virtual HRESULT RegisterNameSpace(IClassFactory* factory, REFCLSID clsid, LPCWSTR name,
                                      ULONG patternCount, const LPCWSTR* patterns,
                                      DWORD reserved) = 0;
    // Removes the latest registration of `factory` for `name` and releases
    // the session's reference before it returns. Bindings that already made
    // their protocol object with it keep that object. E_INVALIDARG when there
    // is no such registration.
    virtual HRESULT UnregisterNameSpace(IClassFactory* factory, LPCWSTR name) = 0;
};

// The one session of the process, with a new reference. `mode` and
// `reserved` must be 0.
HRESULT CoInternetGetSession(DWORD mode, IInternetSession** session, DWORD reserved);

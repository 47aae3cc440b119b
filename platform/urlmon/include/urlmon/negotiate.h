// Services a protocol asks of its sink's IServiceProvider.
#pragma once

#include <com/unknown.h>
#include <kernel/types.h>

inline constexpr IID IID_IHttpNegotiate = {
    0x79EAC9D2, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};
inline constexpr IID IID_IWindowForBindingUI = {
    0x79EAC9D5, 0xBAFA, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};
// The page object that issued a request. Only its identity is used: a
// service provider answers it with some object of the page, and nobody calls
// into that object beyond IUnknown.
inline constexpr IID IID_IHTMLWindow2 = {
    0x332C4427, 0x26CB, 0x11D0, {0xB4, 0x83, 0x00, 0xC0, 0x4F, 0xD9, 0x01, 0x19}};

struct IHttpNegotiate : IUnknown {
    // Before the request goes out. `headers` are the ones the protocol will
    // send anyway (may be null). *additional gets null or a CoTaskMemAlloc'ed
    // text of "Name: value\r\n" lines to add (a line with the name of a
    // header the protocol would send replaces it); the caller frees it.
    virtual HRESULT BeginningTransaction(LPCWSTR url, LPCWSTR headers, DWORD reserved,
                                         LPWSTR* additional) = 0;
    // When the head of the reply that is delivered has arrived (once per
    // request; a redirect that is followed is reported by
    // BINDSTATUS_REDIRECTING instead). The raw texts are the heads as
    // received and as sent, CRLF-ended. *additional as above; the protocol
    // ignores it, the request being sent already.
    virtual HRESULT OnResponse(DWORD statusCode, LPCWSTR responseHeaders, LPCWSTR requestHeaders,
                               LPWSTR* additional) = 0;
};

struct IWindowForBindingUI : IUnknown {
    // The window on whose behalf the request is made; `reason` is
    // IID_IWindowForBindingUI for any question of that kind.
    virtual HRESULT GetWindow(REFGUID reason, HWND* window) = 0;
};

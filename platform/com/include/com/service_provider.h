// Services an object offers on behalf of others (a binding forwards its
// client's, a protocol asks its sink's).
#pragma once

#include <com/unknown.h>

inline constexpr IID IID_IServiceProvider = {
    0x6D5140C1, 0x7436, 0x11CE, {0x80, 0x34, 0x00, 0xAA, 0x00, 0x60, 0x09, 0xFA}};

struct IServiceProvider : IUnknown {
    // `service` names what is wanted, `riid` the interface to hand out.
    // E_NOINTERFACE when the service is unknown.
    virtual HRESULT QueryService(REFGUID service, REFIID riid, void** object) = 0;
};

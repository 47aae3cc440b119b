// What a hosted control may implement to learn its windows: the layer asks
// the created object for this interface and, if it has it, tells it the host
// window and the content window it is to draw into.
#pragma once

#include <com/unknown.h>
#include <ui/types.h>

// {6B0C3E51-8F4A-4C2E-9D3B-2A7F51C0E9A4}
inline constexpr IID IID_IHostedControl = {
    0x6B0C3E51, 0x8F4A, 0x4C2E, {0x9D, 0x3B, 0x2A, 0x7F, 0x51, 0xC0, 0xE9, 0xA4}};

struct IHostedControl : IUnknown {
    virtual HRESULT SetHostWindows(HWND host, HWND content) = 0;
};

// The default way a template's ActiveX control is made: CoCreateInstance of
// its class id. When no class answers, the host stays empty: its windows are
// there, and the program's calls on the missing control do nothing.
#include <com/activation.h>
#include <com/hresult.h>
#include <ui/activex.h>
#include <ui/activex_site.h>

#include "activex_default.h"

namespace ui {

void* CreateHostedControl(const wchar_t* classId, HWND host, HWND content) {
    CLSID clsid{};
    IUnknown* unknown = nullptr;
    if (SUCCEEDED(CLSIDFromString(classId, &clsid)) &&
        SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&unknown))) &&
        unknown) {
        IHostedControl* site = nullptr;
        if (SUCCEEDED(
                unknown->QueryInterface(IID_IHostedControl, reinterpret_cast<void**>(&site))) &&
            site) {
            site->SetHostWindows(host, content);
            site->Release();
        }
        return unknown;
    }
    return nullptr;
}

void ReleaseHostedControl(void* unknown) {
    if (unknown) static_cast<IUnknown*>(unknown)->Release();
}

}  // namespace ui

// The module's five exports, the only symbols it shows to the loader.
#include <monitor/http_mon.h>

#include "http_mon_factory.h"
#include "module_lock.h"
#include "registration.h"

#define HTTPMON_EXPORT extern "C" __attribute__((visibility("default")))

HTTPMON_EXPORT HRESULT DllCanUnloadNow() {
    return httpmon::ModuleLockCount() == 0 ? S_OK : S_FALSE;
}

HTTPMON_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_HttpMon) return CLASS_E_CLASSNOTAVAILABLE;
    return httpmon::HttpMonFactory::Instance().QueryInterface(riid, object);
}

HTTPMON_EXPORT HRESULT DllRegisterServer() { return httpmon::RegisterServer(); }

HTTPMON_EXPORT HRESULT DllUnregisterServer() { return httpmon::UnregisterServer(); }

HTTPMON_EXPORT HRESULT DllInstall(BOOL install, LPCWSTR) {
    if (!install) return httpmon::UnregisterServer();
    HRESULT hr = httpmon::RegisterServer();
    // A half-written registration is taken back.
    if (FAILED(hr)) httpmon::UnregisterServer();
    return hr;
}

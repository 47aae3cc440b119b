#include "http_mon_factory.h"

#include "http_mon.h"
#include "module_lock.h"

namespace httpmon {

HRESULT HttpMonFactory::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG HttpMonFactory::AddRef() { return 2; }

ULONG HttpMonFactory::Release() { return 1; }

HRESULT HttpMonFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
    return HttpMon::Create(outer, riid, object);
}

HRESULT HttpMonFactory::LockServer(BOOL lock) {
    if (lock)
        LockModule();
    else
        UnlockModule();
    return S_OK;
}

HttpMonFactory& HttpMonFactory::Instance() {
    static HttpMonFactory factory;
    return factory;
}

}  // namespace httpmon

// The class object of a class built into a layer (CoRegisterBuiltinClass):
// it lives as long as the process, so it is not counted, and the objects it
// makes decline aggregation. `make` returns a new object holding the one
// reference its creator owns.
#pragma once

#include <com/hresult.h>
#include <com/unknown.h>

#include <functional>
#include <utility>

namespace com {

class BuiltinClassObject final : public IClassFactory {
public:
    explicit BuiltinClassObject(std::function<IUnknown*()> make) : make_(std::move(make)) {}

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        const bool known = riid == IID_IUnknown || riid == IID_IClassFactory;
        *object = known ? static_cast<IClassFactory*>(this) : nullptr;
        return known ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        IUnknown* made = make_();
        const HRESULT hr = made->QueryInterface(riid, object);
        made->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    std::function<IUnknown*()> make_;
};

}  // namespace com

// The reference count most of our COM objects share: it starts at 1 for
// whoever creates the object, and the object deletes itself when the count
// returns to 0. An object derives from its interfaces through this template
// and writes only its QueryInterface (HandOut does the common part).
#pragma once

#include <com/hresult.h>
#include <com/unknown.h>

#include <atomic>

namespace com {

template <class... Interfaces>
class RefCounted : public Interfaces... {
public:
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    RefCounted() = default;
    virtual ~RefCounted() = default;

    std::atomic<ULONG> refs_{1};
};

// The end of a QueryInterface: `found` is the interface asked for, or null
// when the object has none by that IID. Counts it and stores it in *object.
inline HRESULT HandOut(IUnknown* found, void** object) {
    if (!object) return E_POINTER;
    *object = found;
    if (!found) return E_NOINTERFACE;
    found->AddRef();
    return S_OK;
}

}  // namespace com

/*
 * Hands out one process-wide IMalloc whose Alloc and Free forward to CoTaskMemAlloc and
 * CoTaskMemFree, so a block freed through it or through ILFree goes the same way. The allocator is
 * a static object that reference counting does not manage.
 */
#include <com/task_memory.h>
#include <shell/malloc.h>

namespace {

// One allocator for the whole process; references are counted for form only.
class ShellMalloc final : public IMalloc {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid != IID_IUnknown) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IUnknown*>(this);
        return S_OK;
    }
    // The counts are fixed values: AddRef and Release change nothing, so any number of Release
    // calls leaves the allocator in place.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    void* Alloc(SIZE_T bytes) override { return CoTaskMemAlloc(bytes); }
    void Free(void* block) override { CoTaskMemFree(block); }
};

ShellMalloc allocator;

}  // namespace

HRESULT SHGetMalloc(IMalloc** malloc) {
    if (!malloc) return E_INVALIDARG;
    *malloc = &allocator;
    return S_OK;
}

void ILFree(ITEMIDLIST* list) { CoTaskMemFree(list); }

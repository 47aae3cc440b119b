// A module that registers a namespace handler for "http" in the session and
// never revokes it: the session must let go of it when the module is
// unloaded. Its factory makes nothing (the binding then falls back to the
// built-in protocol) but counts the calls it gets.
#include <urlmon/session.h>

#include <atomic>

namespace {

void (*g_released)() = nullptr;
std::atomic<int> g_calls{0};

class Factory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0) {
            if (g_released) g_released();
            delete this;
        }
        return left;
    }
    HRESULT CreateInstance(IUnknown*, REFIID, void** object) override {
        ++g_calls;
        *object = nullptr;
        return E_FAIL;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    std::atomic<ULONG> refs_{1};
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT RegisterHandler(void (*released)()) {
    g_released = released;
    IInternetSession* session = nullptr;
    HRESULT hr = CoInternetGetSession(0, &session, 0);
    if (FAILED(hr)) return hr;
    auto* factory = new Factory;
    hr = session->RegisterNameSpace(factory, CLSID_NULL, L"http", 0, nullptr, 0);
    factory->Release();
    session->Release();
    return hr;
}

extern "C" __attribute__((visibility("default"))) int HandlerCalls() { return g_calls; }

// The internet session: temporary namespace handlers per scheme. One table
// for the process, behind one lock; factories are called outside it.
#include "session.h"

#include <kernel/module.h>
#include <urlmon/session.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <mutex>

#include "http_protocol.h"

namespace urlmon {
namespace {

struct Registration {
    std::wstring scheme;
    IClassFactory* factory;
};

std::mutex g_mutex;
std::vector<Registration>& Table() {
    // Never destroyed: a module's factory must not be released from a static
    // destructor after the module has been unloaded at exit.
    static auto* table = new std::vector<Registration>;
    return *table;
}

std::wstring Lower(LPCWSTR text) {
    std::wstring lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return lower;
}

// Registrations whose factory's code lies in a module that is about to be
// unloaded are dropped (and released while the module is still there), so
// that no binding calls into it afterwards.
void DropModule(HMODULE module) {
    std::vector<IClassFactory*> dropped;
    {
        std::lock_guard lock(g_mutex);
        auto& table = Table();
        for (auto it = table.begin(); it != table.end();) {
            // The object's table of functions lies in the code that made it.
            const void* vtable = *reinterpret_cast<void* const*>(it->factory);
            if (ModuleOfAddress(vtable) == module) {
                dropped.push_back(it->factory);
                it = table.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (IClassFactory* factory : dropped) factory->Release();
}

class Session final : public IInternetSession {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IInternetSession) {
            *object = static_cast<IInternetSession*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // One object for the process, never freed.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT RegisterNameSpace(IClassFactory* factory, REFCLSID, LPCWSTR name, ULONG, const LPCWSTR*,
                              DWORD) override {
        if (!factory || !name || !*name) return E_INVALIDARG;
        factory->AddRef();
        std::lock_guard lock(g_mutex);
        Table().push_back({Lower(name), factory});
        return S_OK;
    }

    HRESULT UnregisterNameSpace(IClassFactory* factory, LPCWSTR name) override {
        if (!factory || !name) return E_INVALIDARG;
        std::wstring scheme = Lower(name);
        IClassFactory* found = nullptr;
        {
            std::lock_guard lock(g_mutex);
            auto& table = Table();
            for (auto it = table.rbegin(); it != table.rend(); ++it) {
                if (it->factory == factory && it->scheme == scheme) {
                    found = it->factory;
                    table.erase(std::next(it).base());
                    break;
                }
            }
        }
        if (!found) return E_INVALIDARG;
        found->Release();
        return S_OK;
    }
};

}  // namespace

std::vector<IClassFactory*> HandlersFor(const std::wstring& scheme) {
    std::vector<IClassFactory*> factories;
    std::lock_guard lock(g_mutex);
    const auto& table = Table();
    for (auto it = table.rbegin(); it != table.rend(); ++it) {
        if (it->scheme != scheme) continue;
        it->factory->AddRef();
        factories.push_back(it->factory);
    }
    return factories;
}

}  // namespace urlmon

HRESULT CoInternetGetSession(DWORD mode, IInternetSession** session, DWORD reserved) {
    if (!session) return E_INVALIDARG;
    *session = nullptr;
    if (mode != 0 || reserved != 0) return E_INVALIDARG;
    static urlmon::Session* instance = [] {
        urlmon::RegisterBuiltinProtocols();
        AddModuleUnloadObserver(&urlmon::DropModule);
        return new urlmon::Session;
    }();
    *session = instance;
    return S_OK;
}

/*
 * Finds and creates class objects for the calling thread. A class registered in-process through
 * CoRegisterBuiltinClass wins; otherwise the CLSID's InprocServer32 path is read from the classes
 * root, and that module is loaded once and kept in a table keyed by the path. CoCreateInstance
 * asks CoGetClassObject for IClassFactory and creates the object through it, and
 * CoFreeUnusedLibraries drops modules whose DllCanUnloadNow answers S_OK. Both tables are shared
 * by all threads under one lock. The initialization count is per thread and must be nonzero before
 * CoGetClassObject looks anything up.
 */
#include <com/activation.h>
#include <com/registry.h>
#include <kernel/error.h>
#include <kernel/module.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

// Per-thread nesting count of CoInitialize(Ex) calls; CoGetClassObject refuses to run on a thread
// where it is zero.
thread_local int t_initCount = 0;

struct BuiltinClass {
    CLSID clsid;
    LPFNGETCLASSOBJECT getClassObject;
};

// One loaded in-process server. An entry lives until CoFreeUnusedLibraries frees it, so a path is
// loaded at most once while its entry remains.
struct LoadedServer {
    std::wstring path;
    HMODULE module;
    LPFNGETCLASSOBJECT getClassObject;
    LPFNCANUNLOADNOW canUnloadNow;  // null: the module stays
};

// Recursive: a server's DllGetClassObject may activate other classes.
std::recursive_mutex g_mutex;
std::vector<BuiltinClass> g_builtins;
std::vector<LoadedServer> g_servers;

std::wstring ClsidText(REFCLSID clsid) {
    wchar_t text[39];
    StringFromGUID2(clsid, text, 39);
    return text;
}

// The default value of HKCR\<path>; a registry status on failure.
LONG ReadDefault(const std::wstring& path, std::wstring& value) {
    HKEY key = nullptr;
    LONG status = RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS) return status;
    DWORD size = 0;
    status = RegQueryValueExW(key, nullptr, nullptr, nullptr, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        // One extra character leaves room for a terminator even if the stored data has none. For a
        // 10-byte value the buffer holds 6 characters, and 12 bytes are offered to the second
        // query.
        std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
        size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        status = RegQueryValueExW(key, nullptr, nullptr, nullptr,
                                  reinterpret_cast<BYTE*>(buffer.data()), &size);
        // Taking c_str() cuts the text at the first null, so stored terminators and the spare
        // character stay out of the value.
        if (status == ERROR_SUCCESS) value = buffer.c_str();
    }
    RegCloseKey(key);
    return status;
}

// A missing key becomes the caller's own error, unreadable database states become
// REGDB_E_READREGDB, and any other status is wrapped as a Win32 HRESULT.
HRESULT FromRegistryStatus(LONG status, HRESULT missing) {
    if (status == ERROR_FILE_NOT_FOUND) return missing;
    if (status == ERROR_BADDB || status == ERROR_CANTREAD) return REGDB_E_READREGDB;
    return HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

}  // namespace

// The arguments are ignored; only the first call on a thread returns S_OK, and nested calls return
// S_FALSE.
HRESULT CoInitializeEx(LPVOID, DWORD) { return t_initCount++ == 0 ? S_OK : S_FALSE; }

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
    if (t_initCount > 0) --t_initCount;
}

HRESULT CLSIDFromProgID(LPCWSTR progId, CLSID* clsid) {
    if (!progId || !clsid) return E_INVALIDARG;
    *clsid = GUID_NULL;
    if (!progId[0]) return CO_E_CLASSSTRING;
    std::wstring text;
    LONG status = ReadDefault(std::wstring(progId) + L"\\CLSID", text);
    if (status != ERROR_SUCCESS) {
        HRESULT hr = FromRegistryStatus(status, CO_E_CLASSSTRING);
        // A ProgID that is not a valid key name is reported as a bad class string too.
        return hr == HRESULT_FROM_WIN32(ERROR_INVALID_NAME) ? CO_E_CLASSSTRING : hr;
    }
    return FAILED(CLSIDFromString(text.c_str(), clsid)) ? CO_E_CLASSSTRING : S_OK;
}

HRESULT CoRegisterBuiltinClass(REFCLSID clsid, LPFNGETCLASSOBJECT getClassObject) {
    if (!getClassObject) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    for (auto& entry : g_builtins) {
        if (entry.clsid == clsid) {
            entry.getClassObject = getClassObject;
            return S_OK;
        }
    }
    g_builtins.push_back({clsid, getClassObject});
    return S_OK;
}

HRESULT CoRevokeBuiltinClass(REFCLSID clsid) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    for (auto it = g_builtins.begin(); it != g_builtins.end(); ++it) {
        if (it->clsid == clsid) {
            g_builtins.erase(it);
            return S_OK;
        }
    }
    return REGDB_E_CLASSNOTREG;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID, REFIID riid, LPVOID* object) {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (t_initCount == 0) return CO_E_NOTINITIALIZED;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Built-in classes are looked up before the context is checked, so they answer for any
    // context.
    for (const auto& entry : g_builtins)
        if (entry.clsid == clsid) return entry.getClassObject(clsid, riid, object);

    if (!(context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER))) return REGDB_E_CLASSNOTREG;
    std::wstring path;
    LONG status = ReadDefault(L"CLSID\\" + ClsidText(clsid) + L"\\InprocServer32", path);
    if (status != ERROR_SUCCESS) return FromRegistryStatus(status, REGDB_E_CLASSNOTREG);
    if (path.empty()) return REGDB_E_CLASSNOTREG;

    const LoadedServer* server = nullptr;
    // Cached servers match by exact path text, so a path spelled differently loads a new entry.
    for (const auto& entry : g_servers)
        if (entry.path == path) server = &entry;
    if (!server) {
        HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!module) return CO_E_DLLNOTFOUND;
        auto getClassObject =
            reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
        // A module without DllGetClassObject cannot serve classes, so it is unloaded again.
        if (!getClassObject) {
            FreeLibrary(module);
            return CO_E_ERRORINDLL;
        }
        auto canUnloadNow =
            reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
        g_servers.push_back({path, module, getClassObject, canUnloadNow});
        server = &g_servers.back();
    }
    // The lock is still held here; the recursive mutex lets the server's DllGetClassObject call
    // back into activation on the same thread.
    return server->getClassObject(clsid, riid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                         LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    if (!factory) return E_UNEXPECTED;
    hr = factory->CreateInstance(outer, riid, object);
    factory->Release();
    return hr;
}

void CoFreeUnusedLibraries() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    for (auto it = g_servers.begin(); it != g_servers.end();) {
        // Modules without a DllCanUnloadNow export are never freed. erase returns the next entry,
        // so the walk continues.
        if (it->canUnloadNow && it->canUnloadNow() == S_OK) {
            FreeLibrary(it->module);
            it = g_servers.erase(it);
        } else {
            ++it;
        }
    }
}

HRESULT OleRun(IUnknown* object) {
    if (!object) return E_INVALIDARG;
    IRunnableObject* runnable = nullptr;
    // An object without IRunnableObject counts as already running, so this returns S_OK.
    if (FAILED(object->QueryInterface(IID_IRunnableObject, reinterpret_cast<void**>(&runnable))) ||
        !runnable)
        return S_OK;
    HRESULT hr = runnable->Run(nullptr);
    runnable->Release();
    return hr;
}

// Dynamic modules over dlopen. A module's handle is its base address, so the
// handle of a module equals the one its own resources are registered under.
#include <dirent.h>
#include <dlfcn.h>
#include <kernel/error.h>
#include <kernel/module.h>
#include <kernel/utf8.h>
#include <link.h>
#include <strings.h>

#include <cwchar>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "elf_module.h"
#include "module_map.h"

namespace {

// One entry per loaded object. It holds the dlopen handle the table keeps, how many LoadLibraryExW
// calls are not yet matched by FreeLibrary, and the object's file path.
struct LoadedModule {
    void* handle;
    int references;
    std::string path;
};

// Keyed by base address, which is also the HMODULE handed out, so repeated loads of one object
// share one entry.
struct ModuleTable {
    std::mutex lock;
    std::map<std::uintptr_t, LoadedModule> modules;
};

ModuleTable& Modules() {
    static ModuleTable* table = new ModuleTable;
    return *table;
}

// Returns everything before the last slash: "/opt/app/lib.so" gives "/opt/app", and a bare file
// name gives ".".
std::string DirectoryOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The executable's folder, then the folder of the platform libraries.
std::vector<std::string> SearchFolders() {
    // ModulePathOf(0) yields the executable's path. dladdr on LoadLibraryW finds the file this
    // code is linked into, and that folder is added only when it differs from the first.
    std::vector<std::string> folders{DirectoryOf(kernel_detail::ModulePathOf(0))};
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&LoadLibraryW), &info) && info.dli_fname) {
        std::string own = DirectoryOf(info.dli_fname);
        if (own != folders.front()) folders.push_back(own);
    }
    return folders;
}

// File names on this platform are case sensitive; module names are not.
std::string FindInFolder(const std::string& folder, const std::string& name) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return {};
    std::string found;
    while (dirent* entry = readdir(dir)) {
        // Matches regardless of case but keeps scanning in case an exact match follows. Without an
        // exact match, the last case-insensitive match that readdir returned is kept.
        if (strcasecmp(entry->d_name, name.c_str()) == 0) {
            found = folder + "/" + entry->d_name;
            if (name == entry->d_name) break;  // an exact match wins
        }
    }
    closedir(dir);
    return found;
}

std::string Resolve(const std::string& name) {
    // A name containing a slash is taken as a path and is not searched for.
    if (name.find('/') != std::string::npos) return name;
    for (const auto& folder : SearchFolders()) {
        std::string path = FindInFolder(folder, name);
        if (!path.empty()) return path;
    }
    return name;  // left to the system's own search
}

// The link map's l_ld points at the object's dynamic section, which lies inside the object, so
// ModuleBaseOf on it gives the object's base. Zero means dlinfo failed.
std::uintptr_t BaseOfHandle(void* handle) {
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return 0;
    return kernel_detail::ModuleBaseOf(map->l_ld);
}

}  // namespace

// Resolves the name, rejects a truncated file before dlopen and may preload dependencies first. It
// loads with RTLD_NOW | RTLD_LOCAL, so unresolved symbols fail the load at once and the module's
// symbols stay out of the global scope. The load is then recorded under the module's base address,
// and that base, not the dlopen handle, is returned.
HMODULE LoadLibraryExW(LPCWSTR name, HANDLE, DWORD flags) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string path = Resolve(utf8::FromWide(name));
    if (kernel_detail::IsTruncatedElf(path)) {
        OutputDebugStringA((path + ": the module is cut short").c_str());
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    std::vector<void*> dependencies;
    // Only done for an explicit path: the dependencies lying beside the module are loaded first,
    // so dlopen finds them already present.
    if ((flags & LOAD_WITH_ALTERED_SEARCH_PATH) && path.find('/') != std::string::npos)
        dependencies = kernel_detail::PreloadDependenciesBeside(path);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Loaded or not, the module holds its own references to what it needs.
    for (void* dependency : dependencies) dlclose(dependency);
    if (!handle) {
        const char* reason = dlerror();
        OutputDebugStringA(reason ? reason : "module not found");
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    const std::uintptr_t base = BaseOfHandle(handle);
    if (base == 0) {
        dlclose(handle);
        SetLastError(ERROR_BAD_FORMAT);
        return nullptr;
    }
    auto& table = Modules();
    std::lock_guard guard(table.lock);
    // A repeated load finds the existing entry, and dlopen has raised its own count for the same
    // object. That extra count is dropped, so the table keeps one loader reference while
    // references counts each call. The stored path comes from the loader's record for the base,
    // not from the resolved name.
    auto [it, inserted] =
        table.modules.try_emplace(base, LoadedModule{handle, 0, kernel_detail::ModulePathOf(base)});
    ++it->second.references;
    if (!inserted) dlclose(handle);  // the table already holds one reference of the loader
    return reinterpret_cast<HMODULE>(base);
}

HMODULE LoadLibraryW(LPCWSTR name) { return LoadLibraryExW(name, nullptr, 0); }

namespace {

std::mutex g_observerLock;
std::vector<ModuleUnloadObserver>& Observers() {
    static auto* observers = new std::vector<ModuleUnloadObserver>;
    return *observers;
}

}  // namespace

// Null observers are ignored. An observer added twice is called twice.
void AddModuleUnloadObserver(ModuleUnloadObserver observer) {
    if (!observer) return;
    std::lock_guard guard(g_observerLock);
    Observers().push_back(observer);
}

// Works for any mapped object, including those not loaded through LoadLibraryExW.
HMODULE ModuleOfAddress(const void* address) {
    return reinterpret_cast<HMODULE>(kernel_detail::ModuleBaseOf(address));
}

// Earlier calls only decrement the count. When a module's count reaches zero, its entry is
// removed, the observers are called and the object is closed. Handles not in the table fail, and
// that includes the executable's base.
BOOL FreeLibrary(HMODULE module) {
    void* handle = nullptr;
    {
        auto& table = Modules();
        std::lock_guard guard(table.lock);
        auto it = table.modules.find(reinterpret_cast<std::uintptr_t>(module));
        if (it == table.modules.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (--it->second.references > 0) return TRUE;
        handle = it->second.handle;
        table.modules.erase(it);
    }
    // Outside the lock: observers release objects, whose code may call back.
    std::vector<ModuleUnloadObserver> observers;
    {
        std::lock_guard guard(g_observerLock);
        // Copied under the lock, so an observer that adds observers neither deadlocks nor changes
        // the list being walked.
        observers = Observers();
    }
    // Observers run before dlclose, while the module's code and data are still mapped.
    for (ModuleUnloadObserver observer : observers) observer(module);
    dlclose(handle);  // outside the lock: unloading runs the module's destructors
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* handle = nullptr;
    const auto base = reinterpret_cast<std::uintptr_t>(module);
    // Null and the executable's base both search the program's global symbol scope through
    // dlopen(nullptr).
    if (base == 0 || base == kernel_detail::ExecutableBase()) {
        handle = dlopen(nullptr, RTLD_NOW);
    } else {
        auto& table = Modules();
        std::lock_guard guard(table.lock);
        auto it = table.modules.find(base);
        if (it != table.modules.end()) handle = it->second.handle;
    }
    // A base not in the table, such as that of a module mapped without LoadLibraryExW, gives
    // ERROR_INVALID_HANDLE.
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* symbol = dlsym(handle, name);
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

// Null yields the executable. Otherwise only modules in the table are searched, matching either
// the file name without regard to case or the full path exactly. No reference is added.
HMODULE GetModuleHandleW(LPCWSTR name) {
    if (!name) return reinterpret_cast<HMODULE>(kernel_detail::ExecutableBase());
    const std::string wanted = utf8::FromWide(name);
    auto& table = Modules();
    std::lock_guard guard(table.lock);
    for (const auto& [base, loaded] : table.modules) {
        auto slash = loaded.path.rfind('/');
        std::string file = slash == std::string::npos ? loaded.path : loaded.path.substr(slash + 1);
        if (strcasecmp(file.c_str(), wanted.c_str()) == 0 || loaded.path == wanted)
            return reinterpret_cast<HMODULE>(base);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

// For a 9-character path and size 5, the buffer gets the first 4 characters and a zero, and 5 is
// returned with ERROR_INSUFFICIENT_BUFFER set. When the path fits, its length without the zero is
// returned.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    const std::string path = kernel_detail::ModulePathOf(reinterpret_cast<std::uintptr_t>(module));
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const std::wstring wide = utf8::ToWide(path);
    if (wide.size() >= size) {
        // Cut and terminated, as the platform does.
        std::wmemcpy(buffer, wide.c_str(), size - 1);
        buffer[size - 1] = L'\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::wmemcpy(buffer, wide.c_str(), wide.size() + 1);
    return static_cast<DWORD>(wide.size());
}

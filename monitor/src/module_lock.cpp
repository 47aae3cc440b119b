#include "module_lock.h"

#include <dlfcn.h>
#include <kernel/module.h>

#include <atomic>

namespace httpmon {

namespace {
std::atomic<LONG> g_locks{0};
}

void LockModule() { ++g_locks; }

void UnlockModule() { --g_locks; }

LONG ModuleLockCount() { return g_locks.load(); }

HMODULE ThisModule() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ThisModule), &info)) return nullptr;
    return static_cast<HMODULE>(info.dli_fbase);
}

std::wstring ThisModulePath() {
    wchar_t path[4096];
    DWORD length = GetModuleFileNameW(ThisModule(), path, 4096);
    if (length == 0 || length >= 4096) return {};
    return std::wstring(path, length);
}

}  // namespace httpmon

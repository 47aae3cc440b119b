// Module paths and dynamic modules over dlopen.
#pragma once

#include <kernel/types.h>

// Full path of a module (0: the running executable, from /proc/self/exe).
// Writes at most `size` characters including the terminating zero; returns
// the length written, or `size` with the text cut (last error 122) when the
// buffer is too small, 0 on failure.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

// 0 gives the running executable's handle. A name gives a module already
// loaded by LoadLibrary (matched by file name, ignoring case), else 0.
HMODULE GetModuleHandleW(LPCWSTR name);

constexpr DWORD LOAD_WITH_ALTERED_SEARCH_PATH = 0x00000008;

// A name without a folder is searched in the executable's folder, then in the
// folder of the platform libraries, ignoring case; a path is loaded as it is.
// Failure: 0, last error ERROR_MOD_NOT_FOUND (the loader's reason goes to the
// debugger output), or ERROR_BAD_EXE_FORMAT for a module file cut short.
HMODULE LoadLibraryW(LPCWSTR name);
// LOAD_WITH_ALTERED_SEARCH_PATH, for a path: the libraries the module needs
// that lie in its own folder are taken from there first (the loader would
// otherwise search only its usual places and the module's run path).
HMODULE LoadLibraryExW(LPCWSTR name, HANDLE reserved, DWORD flags);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);

// The module whose code or data holds `address` (any loaded object, also
// ones not loaded by LoadLibrary), or 0.
HMODULE ModuleOfAddress(const void* address);
// Called by FreeLibrary before a module is really unloaded (its last
// reference goes), on the thread that frees it and while its code is still
// there: layers that hold objects of the module let go of them. Observers
// stay for the life of the process.
using ModuleUnloadObserver = void (*)(HMODULE module);
void AddModuleUnloadObserver(ModuleUnloadObserver observer);

// Folder of the temporary files, ending in the separator ($TMPDIR, else /tmp/).
DWORD GetTempPathW(DWORD size, LPWSTR buffer);

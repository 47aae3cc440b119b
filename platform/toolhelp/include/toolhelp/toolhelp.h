// Process and module snapshots, read from /proc.
#pragma once

#include <kernel/types.h>

constexpr DWORD TH32CS_SNAPPROCESS = 0x00000002;
constexpr DWORD TH32CS_SNAPMODULE = 0x00000008;
constexpr int MAX_MODULE_NAME32 = 255;

struct PROCESSENTRY32W {
    DWORD dwSize;  // set to sizeof(PROCESSENTRY32W) before the first call
    DWORD cntThreads;
    DWORD th32ProcessID;
    DWORD th32ParentProcessID;
    WCHAR szExeFile[MAX_PATH];  // file name of the executable, else the kernel's name for it
};

struct MODULEENTRY32W {
    DWORD dwSize;  // set to sizeof(MODULEENTRY32W) before the first call
    DWORD th32ProcessID;
    BYTE* modBaseAddr;
    DWORD modBaseSize;
    WCHAR szModule[MAX_MODULE_NAME32 + 1];  // file name
    WCHAR szExePath[MAX_PATH];              // full path
};

// TH32CS_SNAPPROCESS: every process of the system (processID is ignored).
// TH32CS_SNAPMODULE: the modules of processID (0: this process), the
// executable first, then the shared objects it has mapped. Everything is
// read when the snapshot is taken; CloseHandle releases it.
// Failure gives INVALID_HANDLE_VALUE with the last error:
//   ERROR_INVALID_PARAMETER  no such process (it may have ended meanwhile)
//   ERROR_ACCESS_DENIED      the process's executable may not be read
// A process without an executable (a kernel thread, a process that has
// exited but was not yet reaped) gives a module snapshot without modules.
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processID);

// FALSE at the end of the list (last error ERROR_NO_MORE_FILES, 18), for a
// handle that is no snapshot (ERROR_INVALID_HANDLE) and for a dwSize smaller
// than the record (ERROR_BAD_LENGTH, 24). Paths longer than the record holds
// are cut to fit.
BOOL Process32FirstW(HANDLE snapshot, PROCESSENTRY32W* entry);
BOOL Process32NextW(HANDLE snapshot, PROCESSENTRY32W* entry);
BOOL Module32FirstW(HANDLE snapshot, MODULEENTRY32W* entry);
BOOL Module32NextW(HANDLE snapshot, MODULEENTRY32W* entry);

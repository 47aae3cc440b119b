// Page protection of the process's own memory, over mprotect.
#pragma once

#include <kernel/types.h>

constexpr DWORD PAGE_NOACCESS = 0x01;
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD PAGE_EXECUTE = 0x10;
constexpr DWORD PAGE_EXECUTE_READ = 0x20;
constexpr DWORD PAGE_EXECUTE_READWRITE = 0x40;

// Changes every page that [address, address+size) touches. The old protection
// is that of the first page, read from /proc/self/maps. Failure: FALSE with
// last error ERROR_INVALID_ADDRESS or ERROR_INVALID_PARAMETER.
BOOL VirtualProtect(LPVOID address, SIZE_T size, DWORD newProtect, LPDWORD oldProtect);

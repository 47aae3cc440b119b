/*
 * Implements VirtualProtect over mprotect. The requested protection constant is mapped to POSIX
 * flags and the range is widened to whole pages. The previous protection is read back from
 * /proc/self/maps before the change is made. Only the first page's protection is reported, however
 * many pages the range spans.
 */
#include <kernel/error.h>
#include <kernel/memory.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Accepts only the six plain protection values. Any other value, including one with extra bits
// set, sets ok to false.
int ToProt(DWORD protect, bool* ok) {
    *ok = true;
    switch (protect) {
        case PAGE_NOACCESS:
            return PROT_NONE;
        case PAGE_READONLY:
            return PROT_READ;
        case PAGE_READWRITE:
            return PROT_READ | PROT_WRITE;
        case PAGE_EXECUTE:
            return PROT_EXEC;
        case PAGE_EXECUTE_READ:
            return PROT_READ | PROT_EXEC;
        case PAGE_EXECUTE_READWRITE:
            return PROT_READ | PROT_WRITE | PROT_EXEC;
        default:
            *ok = false;
            return PROT_NONE;
    }
}

// Reads the rwx columns of a maps line and ignores the private/shared column. Write without read
// still maps to PAGE_READWRITE, and execute with write maps to PAGE_EXECUTE_READWRITE.
DWORD FromPerms(const char* perms) {
    bool r = perms[0] == 'r', w = perms[1] == 'w', x = perms[2] == 'x';
    if (x) return w ? PAGE_EXECUTE_READWRITE : (r ? PAGE_EXECUTE_READ : PAGE_EXECUTE);
    if (w) return PAGE_READWRITE;
    return r ? PAGE_READONLY : PAGE_NOACCESS;
}

// Current protection of the page holding `address`, 0 when it is not mapped.
DWORD CurrentProtection(std::uintptr_t address) {
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps) return 0;
    char line[512];
    DWORD result = 0;
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long start = 0, end = 0;
        char perms[5] = {};
        if (std::sscanf(line, "%lx-%lx %4s", &start, &end, perms) == 3 && address >= start &&
            address < end) {
            result = FromPerms(perms);
            break;
        }
    }
    std::fclose(maps);
    return result;
}

}  // namespace

BOOL VirtualProtect(LPVOID address, SIZE_T size, DWORD newProtect, LPDWORD oldProtect) {
    bool known = false;
    const int prot = ToProt(newProtect, &known);
    if (!address || size == 0 || !known || !oldProtect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // Example with 4096-byte pages: address 0x1ffc and size 8 give first 0x1000 and last 0x3000,
    // so two pages change.
    const auto first = reinterpret_cast<std::uintptr_t>(address) & ~(page - 1);
    const auto last = (reinterpret_cast<std::uintptr_t>(address) + size + page - 1) & ~(page - 1);
    const DWORD previous = CurrentProtection(first);
    // Zero is also the result when the maps file cannot be opened, so that case is reported as an
    // invalid address too.
    if (previous == 0) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    if (mprotect(reinterpret_cast<void*>(first), last - first, prot) != 0) {
        // mprotect reports ENOMEM when part of the range is not mapped.
        SetLastError(errno == ENOMEM ? ERROR_INVALID_ADDRESS : Win32ErrorFromErrno(errno));
        return FALSE;
    }
    *oldProtect = previous;
    return TRUE;
}

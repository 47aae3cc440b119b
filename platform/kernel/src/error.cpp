/*
 * Keeps the last error per thread, translates errno values into the platform's error numbers, and
 * backs LocalAlloc and LocalFree with the C heap.
 */
#include <kernel/error.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
// thread_local gives each thread its own value, starting at ERROR_SUCCESS, so one thread's failure
// never overwrites another's.
thread_local DWORD last_error = ERROR_SUCCESS;
}

DWORD GetLastError() { return last_error; }
void SetLastError(DWORD code) { last_error = code; }

DWORD Win32ErrorFromErrno(int err) {
    switch (err) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case EACCES:
        case EPERM:
        case EROFS:
            return ERROR_ACCESS_DENIED;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EBUSY:
        case ETXTBSY:
            return ERROR_SHARING_VIOLATION;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case ENOSPC:
            return ERROR_DISK_FULL;
        case ENAMETOOLONG:
            return ERROR_INVALID_NAME;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case ETIMEDOUT:
            return ERROR_TIMEOUT;
        case EIO:
            return ERROR_WRITE_FAULT;
        default:
            // Every errno without a specific entry collapses into this one code.
            return ERROR_INVALID_FUNCTION;
    }
}

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    // A zero-byte request is served as one byte, so null means only that memory ran out. ZEROINIT
    // uses calloc to clear the block.
    void* p = (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1)
                                      : std::malloc(bytes ? bytes : 1);
    if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return p;
}

HLOCAL LocalFree(HLOCAL mem) {
    std::free(mem);
    // Always null, because std::free cannot report a failure.
    return nullptr;
}

/*
 * Keeps a process-wide table that maps numeric handles to shared kernel objects, guarded by one
 * mutex. RegisterKernelObject gives an object a new handle. LookupKernelObject and
 * WaitForSingleObject take a shared reference out of the table, and CloseHandle removes the entry.
 * Because callers hold their own shared_ptr, an object lives past its handle for as long as a
 * lookup result is still in use.
 */
#include <kernel/error.h>
#include <kernel/handle.h>
#include <kernel/thread.h>

#include <mutex>
#include <unordered_map>

namespace {

struct HandleTable {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
    std::uintptr_t next = 0x100;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable;  // lives until the process ends
    return *table;
}

}  // namespace

// Default for objects that cannot be waited on: the wait fails as if the handle were invalid.
DWORD KernelObject::Wait(DWORD) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

HANDLE RegisterKernelObject(std::shared_ptr<KernelObject> object) {
    auto& table = Table();
    std::lock_guard guard(table.lock);
    // Multiples of 4 as on the platform; never 0 nor INVALID_HANDLE_VALUE.
    table.next += 4;
    // The counter only grows, so handles are not reused. The first handle is 0x104 and the next is
    // 0x108.
    table.objects.emplace(table.next, std::move(object));
    return reinterpret_cast<HANDLE>(table.next);
}

std::shared_ptr<KernelObject> LookupKernelObject(HANDLE handle) {
    auto& table = Table();
    std::lock_guard guard(table.lock);
    auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == table.objects.end() ? nullptr : it->second;
}

BOOL CloseHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> object;  // released outside the lock
    auto& table = Table();
    {
        std::lock_guard guard(table.lock);
        auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == table.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Moving the pointer out keeps the object alive past the erase. If this was the last
        // reference, its destructor runs after the mutex is released, so it cannot block on this
        // table's lock.
        object = std::move(it->second);
        table.objects.erase(it);
    }
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    auto object = LookupKernelObject(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    // The lookup's shared reference keeps the object alive through the whole wait, even if another
    // thread closes the handle meanwhile.
    return object->Wait(milliseconds);
}

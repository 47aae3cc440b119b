// The process's table of kernel objects behind HANDLE values (threads,
// snapshots, ...). Layers that hand out handles register their objects here
// so that CloseHandle and WaitForSingleObject work on all of them.
#pragma once

#include <kernel/types.h>

#include <memory>

class KernelObject {
public:
    virtual ~KernelObject() = default;
    // WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED; objects that cannot be
    // waited for fail.
    virtual DWORD Wait(DWORD milliseconds);
};

HANDLE RegisterKernelObject(std::shared_ptr<KernelObject> object);
// Null for a handle that is not (or no longer) in the table.
std::shared_ptr<KernelObject> LookupKernelObject(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupKernelObjectAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(LookupKernelObject(handle));
}

/*
 * Implements the toolhelp calls on top of the /proc reader. CreateToolhelp32Snapshot reads
 * everything at once into a ToolhelpSnapshot registered as a kernel object. The First and Next
 * calls look the handle up and check the record size; then, under the snapshot's lock, they copy
 * the record at a cursor and advance it. First resets its cursor to 0, and processes and modules
 * keep separate cursors.
 */
#include <kernel/error.h>
#include <kernel/handle.h>
#include <kernel/utf8.h>
#include <toolhelp/toolhelp.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "proc_reader.h"

namespace {

class ToolhelpSnapshot : public KernelObject {
public:
    // Serializes the cursors, since one handle may be walked from several threads.
    std::mutex lock;
    std::vector<toolhelp::ProcessRecord> processes;
    std::vector<toolhelp::ModuleRecord> modules;
    // The id put into each module entry; it stays 0 when no module list was asked for.
    DWORD modulesOf = 0;
    size_t nextProcess = 0;
    size_t nextModule = 0;
};

// Cut to fit: a record holds MAX_PATH characters with the terminating zero.
void CopyWide(const std::string& utf8, WCHAR* target, size_t capacity) {
    const std::wstring wide = utf8::ToWide(utf8);
    // Keeps room for the zero: 300 characters into the 256 of szModule give 255 and a terminator.
    // capacity must be at least 1.
    const size_t count = std::min(wide.size(), capacity - 1);
    std::copy_n(wide.begin(), count, target);
    target[count] = L'\0';
}

std::string BaseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::shared_ptr<ToolhelpSnapshot> SnapshotOf(HANDLE handle) {
    auto snapshot = LookupKernelObjectAs<ToolhelpSnapshot>(handle);
    // A closed handle, or one of another kind, gives null and ERROR_INVALID_HANDLE. This check
    // comes before the size check, so a bad handle is reported ahead of a bad record.
    if (!snapshot) SetLastError(ERROR_INVALID_HANDLE);
    return snapshot;
}

BOOL NextProcess(HANDLE handle, PROCESSENTRY32W* entry, bool first) {
    auto snapshot = SnapshotOf(handle);
    if (!snapshot) return FALSE;
    // A null entry is reported as ERROR_BAD_LENGTH as well.
    if (!entry || entry->dwSize < sizeof(PROCESSENTRY32W)) {
        SetLastError(ERROR_BAD_LENGTH);
        return FALSE;
    }
    std::lock_guard guard(snapshot->lock);
    if (first) snapshot->nextProcess = 0;
    if (snapshot->nextProcess >= snapshot->processes.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    const auto& p = snapshot->processes[snapshot->nextProcess++];
    entry->cntThreads = p.threads;
    entry->th32ProcessID = static_cast<DWORD>(p.pid);
    entry->th32ParentProcessID = static_cast<DWORD>(p.parent);
    CopyWide(p.exeFile, entry->szExeFile, MAX_PATH);
    return TRUE;
}

BOOL NextModule(HANDLE handle, MODULEENTRY32W* entry, bool first) {
    auto snapshot = SnapshotOf(handle);
    if (!snapshot) return FALSE;
    if (!entry || entry->dwSize < sizeof(MODULEENTRY32W)) {
        SetLastError(ERROR_BAD_LENGTH);
        return FALSE;
    }
    std::lock_guard guard(snapshot->lock);
    if (first) snapshot->nextModule = 0;
    if (snapshot->nextModule >= snapshot->modules.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    const auto& m = snapshot->modules[snapshot->nextModule++];
    entry->th32ProcessID = snapshot->modulesOf;
    entry->modBaseAddr = reinterpret_cast<BYTE*>(m.base);
    // For an executable with no readable maps, base and end are both 0, so the size is 0 and the
    // address null.
    entry->modBaseSize = static_cast<DWORD>(m.end - m.base);
    CopyWide(BaseName(m.path), entry->szModule, MAX_MODULE_NAME32 + 1);
    CopyWide(m.path, entry->szExePath, MAX_PATH);
    return TRUE;
}

}  // namespace

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processID) {
    auto snapshot = std::make_shared<ToolhelpSnapshot>();
    if (flags & TH32CS_SNAPMODULE) {
        // 0 means the calling process.
        const DWORD pid = processID ? processID : static_cast<DWORD>(getpid());
        const auto error = toolhelp::ReadModules(static_cast<pid_t>(pid), &snapshot->modules);
        // Modules are read first, and a failure returns before processes are read, so a request
        // with both flags fails as a whole.
        if (error != ERROR_SUCCESS) {
            SetLastError(static_cast<DWORD>(error));
            return INVALID_HANDLE_VALUE;
        }
        snapshot->modulesOf = pid;
    }
    // Flags with neither bit set give a valid snapshot with empty lists.
    if (flags & TH32CS_SNAPPROCESS) snapshot->processes = toolhelp::ReadProcesses();
    return RegisterKernelObject(std::move(snapshot));
}

BOOL Process32FirstW(HANDLE snapshot, PROCESSENTRY32W* entry) {
    return NextProcess(snapshot, entry, true);
}

BOOL Process32NextW(HANDLE snapshot, PROCESSENTRY32W* entry) {
    return NextProcess(snapshot, entry, false);
}

BOOL Module32FirstW(HANDLE snapshot, MODULEENTRY32W* entry) {
    return NextModule(snapshot, entry, true);
}

BOOL Module32NextW(HANDLE snapshot, MODULEENTRY32W* entry) {
    return NextModule(snapshot, entry, false);
}

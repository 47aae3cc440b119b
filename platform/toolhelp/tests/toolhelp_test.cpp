/*
 * Runs the toolhelp calls against live processes: this test's own process and modules, two spawned
 * sleep children, a child before and after reaping, a kernel thread where present, and a record
 * whose size was not set. WalkProcesses is the shared walk. Module snapshots that fail for a
 * process are skipped, because processes may end or may not be readable.
 */
#include <gtest/gtest.h>
#include <kernel/error.h>
#include <kernel/thread.h>
#include <signal.h>
#include <sys/wait.h>
#include <toolhelp/toolhelp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ERROR_NO_MORE_FILES, as toolhelp.h gives it.
constexpr DWORD kNoMoreFiles = 18;

struct Walked {
    std::vector<PROCESSENTRY32W> processes;
    std::vector<std::wstring> paths;  // first module of each readable process
};

// The walk a caller makes: every process, then its first module.
Walked WalkProcesses() {
    Walked walked;
    HANDLE all = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    EXPECT_NE(all, INVALID_HANDLE_VALUE);
    PROCESSENTRY32W process{};
    process.dwSize = sizeof process;
    for (BOOL more = Process32FirstW(all, &process); more; more = Process32NextW(all, &process)) {
        walked.processes.push_back(process);
        HANDLE modules = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process.th32ProcessID);
        // A process that ended or may not be read is left without a path rather than failing the
        // walk.
        if (modules == INVALID_HANDLE_VALUE) continue;
        MODULEENTRY32W module{};
        module.dwSize = sizeof module;
        if (Module32FirstW(modules, &module)) walked.paths.push_back(module.szExePath);
        CloseHandle(modules);
    }
    // The last call in the loop is the Process32NextW that ended it, so the last error is its
    // end-of-list code.
    EXPECT_EQ(GetLastError(), kNoMoreFiles);
    EXPECT_TRUE(CloseHandle(all));
    return walked;
}

pid_t Spawn(const char* program, const char* argument) {
    const pid_t pid = fork();
    if (pid == 0) {
        // Only the child gets here. If exec fails it leaves with _exit(127), so it never runs the
        // test's own code.
        execl(program, program, argument, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

TEST(Toolhelp, ListsThisProcessWithItsExecutableAndLibraries) {
    const Walked walked = WalkProcesses();
    const std::wstring self = fs::read_symlink("/proc/self/exe").wstring();
    bool found = false;
    for (const auto& p : walked.processes) {
        if (p.th32ProcessID != static_cast<DWORD>(getpid())) continue;
        found = true;
        // The entry's name is the executable's base name.
        EXPECT_STREQ(p.szExeFile, L"toolhelp_test");
        EXPECT_EQ(p.th32ParentProcessID, static_cast<DWORD>(getppid()));
        EXPECT_GE(p.cntThreads, 1u);
    }
    EXPECT_TRUE(found);
    // Other cases of this test program may run at the same time: at least us.
    EXPECT_GE(std::count(walked.paths.begin(), walked.paths.end(), self), 1);

    HANDLE modules = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    ASSERT_NE(modules, INVALID_HANDLE_VALUE);
    MODULEENTRY32W module{};
    module.dwSize = sizeof module;
    ASSERT_TRUE(Module32FirstW(modules, &module));
    // Process id 0 above means this process, whose executable comes first with its full resolved
    // path.
    EXPECT_EQ(module.szExePath, self);
    EXPECT_STREQ(module.szModule, L"toolhelp_test");
    EXPECT_EQ(module.th32ProcessID, static_cast<DWORD>(getpid()));
    // Our own library is among the later modules and holds our code.
    const auto code = reinterpret_cast<BYTE*>(&CreateToolhelp32Snapshot);
    bool library = false;
    while (Module32NextW(modules, &module)) {
        if (std::wstring(module.szModule) != L"libtoolhelp.so") continue;
        library = true;
        // The library's span, merged from all its mappings, must contain the function's address:
        // base <= code < base + size.
        EXPECT_LE(module.modBaseAddr, code);
        EXPECT_GT(module.modBaseAddr + module.modBaseSize, code);
    }
    EXPECT_TRUE(library);
    EXPECT_TRUE(CloseHandle(modules));
    // After CloseHandle the handle no longer names a snapshot.
    EXPECT_FALSE(Module32FirstW(modules, &module));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Toolhelp, TwoInstancesGiveTwoEntries) {
    const pid_t first = Spawn("/bin/sleep", "30");
    const pid_t second = Spawn("/bin/sleep", "30");
    // exec has happened once /proc shows the new executable; wait for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto execd = [](pid_t pid) {
        std::error_code ignored;
        return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored).filename() ==
               "sleep";
    };
    // Stops waiting after 10 seconds and lets the checks below report what was found.
    while (!(execd(first) && execd(second)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const Walked walked = WalkProcesses();
    // Killed and reaped after the walk, so neither child is left behind.
    kill(first, SIGKILL);
    kill(second, SIGKILL);
    waitpid(first, nullptr, 0);
    waitpid(second, nullptr, 0);

    // canonical resolves any symbolic links in /bin/sleep, since the exe link shows the resolved
    // path.
    const std::wstring sleep = fs::canonical("/bin/sleep").wstring();
    // At least 2, because other sleep processes may be running; the id check below is exact.
    EXPECT_GE(std::count(walked.paths.begin(), walked.paths.end(), sleep), 2);
    int entries = 0;
    for (const auto& p : walked.processes) {
        if (p.th32ProcessID == static_cast<DWORD>(first) ||
            p.th32ProcessID == static_cast<DWORD>(second)) {
            EXPECT_STREQ(p.szExeFile, L"sleep");
            ++entries;
        }
    }
    EXPECT_EQ(entries, 2);
}

TEST(Toolhelp, ProcessesWithoutExecutableOrGoneFailCleanly) {
    // An exited child not yet reaped has no executable any more.
    const pid_t zombie = fork();
    if (zombie == 0) _exit(0);
    const std::string state = "/proc/" + std::to_string(zombie) + "/stat";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::ifstream in(state);
        std::string pid, comm, status;
        in >> pid >> comm >> status;
        // The third field of stat is the state, and "Z" means exited but not reaped. Reading comm
        // with >> works while the name has no blanks.
        if (status == "Z" || std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    HANDLE modules = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, zombie);
    ASSERT_NE(modules, INVALID_HANDLE_VALUE);
    MODULEENTRY32W module{};
    module.dwSize = sizeof module;
    // The snapshot succeeds with an empty list, so the first call reports end of list.
    EXPECT_FALSE(Module32FirstW(modules, &module));
    EXPECT_EQ(GetLastError(), kNoMoreFiles);
    CloseHandle(modules);

    // Reaped: the process is gone between the two snapshots.
    waitpid(zombie, nullptr, 0);
    // Now /proc has no directory for the id, so the failure is ERROR_INVALID_PARAMETER.
    EXPECT_EQ(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, zombie), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // A kernel thread, where this machine shows one.
    std::ifstream kthreadd("/proc/2/stat");
    std::string pid, comm;
    // Pid 2 is tested only when its stat names kthreadd.
    if (kthreadd >> pid >> comm && comm == "(kthreadd)") {
        modules = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 2);
        ASSERT_NE(modules, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(Module32FirstW(modules, &module));
        CloseHandle(modules);
    }

    // A record whose size was not set.
    HANDLE all = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W process{};
    EXPECT_FALSE(Process32FirstW(all, &process));
    // process{} leaves dwSize 0, smaller than the record, so the error is 24, ERROR_BAD_LENGTH.
    EXPECT_EQ(GetLastError(), 24u);
    CloseHandle(all);
}

}  // namespace

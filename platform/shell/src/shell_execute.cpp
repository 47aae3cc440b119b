// Opening with the desktop's default application: xdg-open when the desktop
// provides it, else GIO's own choice of application.
#include <kernel/error.h>
#include <kernel/utf8.h>
#include <shell/execute.h>
#include <shell/path.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <thread>

#include "desktop_bus.h"
#include "file_uri.h"

// Handed to posix_spawn so that xdg-open runs with the caller's current environment.
extern char** environ;

namespace {

// Callers read any value above 32 as started; this one is returned for every success.
constexpr INT kStarted = 42;
// xdg-open normally hands over and ends at once; some handlers keep it until
// their window closes, which must not hold the caller up.
constexpr auto kHandOverWait = std::chrono::seconds(5);

HINSTANCE Result(INT code) { return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(code)); }

// Walks PATH like a shell: an empty element means the current folder, and 'start <= size' also
// visits the empty element after a trailing ':', so "/usr/bin:" tries /usr/bin, then '.'. Only a
// regular, executable file counts.
std::string FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return {};
    const std::string folders = path;
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = end == start ? "." : folders.substr(start, end - start);
        const std::string candidate = folder + "/" + program;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

INT RunXdgOpen(const std::string& program, const std::string& target) {
    std::string name = "xdg-open", argument = target;
    // posix_spawn takes non-const char pointers, hence the local copies; argv[0] is the program's
    // usual name.
    char* argv[] = {name.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return SE_ERR_NOASSOC;
    const auto deadline = std::chrono::steady_clock::now() + kHandOverWait;
    int status = 0;
    // Polls instead of blocking, so a handler that keeps xdg-open running cannot hold the caller
    // past kHandOverWait.
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return kStarted;  // reaped elsewhere: it did start
        if (std::chrono::steady_clock::now() > deadline) {
            // Past the deadline a detached thread waits for the child so it does not stay a
            // zombie, and the open counts as started.
            std::thread([pid] {
                int ignored = 0;
                waitpid(pid, &ignored, 0);
            }).detach();
            return kStarted;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return kStarted;
    // xdg-open's exit code 2: the file does not exist.
    return WIFEXITED(status) && WEXITSTATUS(status) == 2 ? SE_ERR_FNF : SE_ERR_NOASSOC;
}

}  // namespace

HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR, LPCWSTR directory, INT) {
    // A null or empty verb means open, and the comparison ignores case, so "OPEN" also works.
    if (verb && *verb && ::wcscasecmp(verb, L"open") != 0) return Result(SE_ERR_NOASSOC);
    if (!file || !*file) return Result(SE_ERR_FNF);
    // URLs skip path resolution and the existence check and are passed on unchanged.
    const bool isUrl = PathIsURLW(file);
    std::string target = utf8::FromWide(file);
    if (!isUrl) {
        if (target[0] != '/') {
            std::string base;
            if (directory && *directory) {
                base = utf8::FromWide(directory);
            } else if (char* cwd = ::getcwd(nullptr, 0)) {
                base = cwd;
                std::free(cwd);
            }
            target = base + "/" + target;
        }
        struct stat info {};
        // ENOTDIR, a file standing where a folder should be, is reported as a missing path rather
        // than a missing file.
        if (::stat(target.c_str(), &info) != 0)
            return Result(errno == ENOTDIR ? SE_ERR_PNF : SE_ERR_FNF);
    }
    const std::string xdgOpen = FindOnPath("xdg-open");
    // When xdg-open is found its result stands alone; GIO is tried only when xdg-open is absent.
    if (!xdgOpen.empty()) return Result(RunXdgOpen(xdgOpen, target));
    const std::string uri = isUrl ? target : shell_detail::FileUri(target);
    std::string error;
    if (shell_detail::LaunchDefaultForUri(uri, &error)) return Result(kStarted);
    OutputDebugStringA(("no application opens " + uri + ": " + error).c_str());
    return Result(SE_ERR_NOASSOC);
}

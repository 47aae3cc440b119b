/*
 * Puts the embedded component on disk. ComponentPath picks the first place that can take the file
 * or already holds it. WriteComponentFile writes a temporary file and renames it, so the final
 * name never shows a partial copy.
 */
#include "component_file.h"

#include <fcntl.h>
#include <kernel/module.h>
#include <kernel/utf8.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

std::wstring FolderOf(const std::wstring& path) {
    const auto slash = path.rfind(L'/');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

bool Exists(const std::wstring& path) { return ::access(utf8::FromWide(path).c_str(), F_OK) == 0; }

bool Writable(const std::wstring& folder) {
    return ::access(utf8::FromWide(folder).c_str(), W_OK) == 0;
}

}  // namespace

std::wstring ComponentPath() {
    wchar_t executable[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, executable, MAX_PATH);
    const std::wstring beside = FolderOf(executable) + L"/http.dll";
    // A copy already beside the executable is chosen even when that folder is read-only.
    if (Writable(FolderOf(beside)) || Exists(beside)) return beside;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // The runtime folder is used only when it is set, absolute and writable.
    if (runtime && runtime[0] == '/' && Writable(utf8::ToWide(runtime)))
        return utf8::ToWide(runtime) + L"/http.dll";
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"http.dll";
}

bool WriteComponentFile(const std::wstring& path, const void* bytes, unsigned long size) {
    const std::string target = utf8::FromWide(path);
    std::string temporary = target + ".XXXXXX";
    // mkstemp replaces the six X's with a unique suffix and creates the file, so two instances
    // never share a temporary.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    const auto* data = static_cast<const char*>(bytes);
    unsigned long done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        // A failed or zero-length write ends the loop; done then falls short of size and the
        // temporary is removed.
        if (n <= 0) break;
        done += static_cast<unsigned long>(n);
    }
    // Owner read/write/execute and read/execute for others, set before the rename so the final
    // name has them from the start.
    const bool complete = done == size && ::fchmod(fd, 0755) == 0;
    // close runs first on every path; any failure unlinks the temporary and leaves the target as
    // it was.
    if (::close(fd) != 0 || !complete || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

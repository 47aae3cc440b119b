// The body cache: $XDG_CACHE_HOME/netdiag/ (else ~/.cache/netdiag/) holds one
// folder per running process. A process holds an exclusive lock on a file in
// its own folder for its whole life; at its first use of the layer it removes
// every folder whose lock it can take, i.e. whose process is gone. So the
// cache is emptied at program start without one instance deleting the files
// another is still writing.
#include "cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <urlmon/options.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace urlmon {
namespace {

constexpr const char* kLockName = ".lock";

fs::path CacheRoot() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && *xdg == '/') return fs::path(xdg) / "netdiag";
    const char* home = std::getenv("HOME");
    if (home && *home) return fs::path(home) / ".cache" / "netdiag";
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    return (ec ? fs::path("/tmp") : temp) / "netdiag-cache";
}

// Removes the folders of processes that are gone. A folder whose lock file is
// missing is one being set up right now (or a leftover without one): it is
// left alone unless it is older than a minute.
void RemoveStaleFolders(const fs::path& root, const fs::path& own) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root, ec)) {
        if (entry.path() == own || !entry.is_directory(ec)) continue;
        fs::path lock = entry.path() / kLockName;
        int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            auto age = fs::file_time_type::clock::now() - fs::last_write_time(entry.path(), ec);
            if (!ec && age > std::chrono::minutes(1)) fs::remove_all(entry.path(), ec);
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) fs::remove_all(entry.path(), ec);
        ::close(fd);  // also drops the lock we took
    }
}

struct Folder {
    std::string path;  // ends in "/"; empty when none could be made
};

// Never destroyed: the network thread may still write a body while the
// process exits.
const Folder& ProcessFolder() {
    static const Folder& folder = *[] {
        auto* made = new Folder;
        std::error_code ec;
        fs::path root = CacheRoot();
        fs::create_directories(root, ec);
        fs::path own =
            root / (std::to_string(::getpid()) + "-" +
                    std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        if (!fs::create_directory(own, ec)) return made;
        // Held (and never closed) for the life of the process.
        int fd = ::open((own / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) return made;
        RemoveStaleFolders(root, own);
        made->path = own.string() + "/";
        return made;
    }();
    return folder;
}

// A file name from the address's last path segment: letters, digits, '.',
// '-' and '_' only, at most 64 of them.
std::string NameFromUrl(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    std::size_t scheme = path.find("://");
    std::size_t slash = path.rfind('/');
    std::string last;
    if (slash != std::string::npos && (scheme == std::string::npos || slash > scheme + 2))
        last = path.substr(slash + 1);
    std::string name;
    for (char c : last) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')
            name += c;
        if (name.size() == 64) break;
    }
    while (!name.empty() && name.front() == '.') name.erase(0, 1);
    return name.empty() ? "index" : name;
}

}  // namespace

std::string CacheFolder() { return ProcessFolder().path; }

int CreateCacheFile(const std::string& url, std::string* path) {
    static std::atomic<unsigned> counter{0};
    const std::string& folder = ProcessFolder().path;
    if (folder.empty()) return -1;
    std::string file = folder + std::to_string(++counter) + "-" + NameFromUrl(url);
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0 && path) *path = file;
    return fd;
}

}  // namespace urlmon

/*
 * Turns /proc into process and module records. ReadProcesses walks the numeric directories, reads
 * id, parent, thread count and name from each stat line, prefers the base name of the exe link
 * when it can be read, and sorts by id. ReadModules resolves the exe link first, mapping its errno
 * to the platform's error numbers. It then folds the maps file into one address span per file.
 */
#include "proc_reader.h"

#include <dirent.h>
#include <kernel/error.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace toolhelp {
namespace {

// readlink neither terminates nor reports truncation, so a result that fills the buffer may have
// been cut. For example, 512 bytes returned from the 512-byte buffer double it to 1024, and it
// reads again. `err` is set only on failure.
bool ReadLink(const std::string& path, std::string* target, int* err) {
    std::string buffer(512, '\0');
    for (;;) {
        const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) {
            *err = errno;
            return false;
        }
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer.resize(n);
            *target = std::move(buffer);
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// A path without a slash gives the whole path; a trailing slash gives an empty name.
std::string BaseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "pid (comm) state ppid ... num_threads ..."; comm may hold blanks and
// parentheses, so the fields are counted from the last ')'.
bool ReadStat(pid_t pid, ProcessRecord* record) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    record->pid = pid;
    record->exeFile = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    // Extraction stops at the first field that does not parse. A short line therefore leaves the
    // later fields, including parent or thread count, at 0.
    long fields[17] = {};
    rest >> state;
    for (long& field : fields) rest >> field;  // ppid .. num_threads (fields 4..20)
    record->parent = static_cast<pid_t>(fields[0]);
    record->threads = static_cast<unsigned>(fields[16]);
    return true;
}

}  // namespace

std::vector<ProcessRecord> ReadProcesses() {
    std::vector<ProcessRecord> processes;
    DIR* dir = opendir("/proc");
    if (!dir) return processes;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Rejects ".", "self" and other names with non-digits, because end then points at a
        // non-zero character; 0 and negatives are rejected as well.
        if (*end != '\0' || pid <= 0) continue;
        ProcessRecord record;
        if (!ReadStat(static_cast<pid_t>(pid), &record)) continue;  // gone meanwhile
        std::string exe;
        int err = 0;
        // When the link cannot be read (a kernel thread, no permission), the name stays the one
        // taken from stat.
        if (ReadLink("/proc/" + std::to_string(pid) + "/exe", &exe, &err)) {
            record.exeFile = BaseName(exe);
        }
        processes.push_back(std::move(record));
    }
    closedir(dir);
    // readdir gives no particular order, so ids are sorted to make the list ascending.
    std::sort(processes.begin(), processes.end(),
              [](const ProcessRecord& a, const ProcessRecord& b) { return a.pid < b.pid; });
    return processes;
}

unsigned long ReadModules(pid_t pid, std::vector<ModuleRecord>* modules) {
    modules->clear();
    const std::string dir = "/proc/" + std::to_string(pid);
    std::string exe;
    int err = 0;
    if (!ReadLink(dir + "/exe", &exe, &err)) {
        struct stat info {};
        // ENOENT while the directory still exists means a process without an executable: success
        // with no modules. ENOENT with the directory gone falls through to
        // ERROR_INVALID_PARAMETER.
        if (err == ENOENT && stat(dir.c_str(), &info) == 0) return ERROR_SUCCESS;  // no executable
        if (err == EACCES || err == EPERM) return ERROR_ACCESS_DENIED;
        return ERROR_INVALID_PARAMETER;
    }
    // Base and end stay 0 until a mapping of the same path is found below.
    modules->push_back({exe, 0, 0});

    // Mapped files in address order; each file once, spanning its mappings.
    // Only files mapped executable somewhere count as modules (data files do
    // not). Without access to the maps the executable stays the only module.
    struct Mapped {
        ModuleRecord module;
        bool executable = false;
    };
    std::vector<Mapped> found;
    std::ifstream maps(dir + "/maps");
    for (std::string line; std::getline(maps, line);) {
        std::istringstream in(line);
        std::string range, perms, offset, device, inode, path;
        in >> range >> perms >> offset >> device >> inode;
        // The path is the rest of the line, so names with blanks survive. Anonymous mappings leave
        // it empty, and pseudo ones such as [heap] fail the '/' test.
        std::getline(in >> std::ws, path);
        const auto dash = range.find('-');
        if (path.empty() || path.front() != '/' || dash == std::string::npos) continue;
        const std::uintptr_t start = std::strtoull(range.c_str(), nullptr, 16);
        const std::uintptr_t stop = std::strtoull(range.c_str() + dash + 1, nullptr, 16);
        auto it = std::find_if(found.begin(), found.end(),
                               [&](const Mapped& m) { return m.module.path == path; });
        if (it == found.end()) {
            // A new entry starts from its own range, so the min and max below are never pulled
            // toward 0.
            found.push_back({{path, start, stop}, false});
            it = found.end() - 1;
        }
        it->module.base = std::min(it->module.base, start);
        it->module.end = std::max(it->module.end, stop);
        if (perms.size() > 2 && perms[2] == 'x') it->executable = true;
    }
    for (auto& mapped : found) {
        // The executable's span is recorded whether or not its mapping was executable; other files
        // need an 'x' mapping.
        if (mapped.module.path == exe) {
            (*modules)[0].base = mapped.module.base;
            (*modules)[0].end = mapped.module.end;
        } else if (mapped.executable) {
            modules->push_back(std::move(mapped.module));
        }
    }
    return ERROR_SUCCESS;
}

}  // namespace toolhelp

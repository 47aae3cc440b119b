/*
 * Keeps the registry tree in one text file and converts it to and from RegKey trees. The file
 * starts with kHeader, then has one "[A\B]" line for each key below the root, each followed by its
 * name=data lines (@ for the default value), and ends with kEnd. LoadRegistry reads the whole file
 * without a lock. UpdateRegistry takes an flock on a separate lock file, loads the tree and
 * applies the caller's change. If anything changed, it writes a temporary file, fsyncs it and
 * renames it over the registry file.
 */
#include "registry_store.h"

#include <com/registry.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace com_detail {

void (*g_registryWriteHook)() = nullptr;

namespace {

constexpr char kHeader[] = "netdiag-registry 1";
constexpr char kEnd[] = "end";

// Converts with ToUtf8, then escapes quote, backslash, CR, LF and tab so a string stays on one
// line: a"b becomes "a\"b". All other bytes pass through unchanged.
std::string Quote(const std::wstring& text) {
    std::string out = "\"";
    for (char c : ToUtf8(text)) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out + "\"";
}

// Reads a quoted string at line[pos]; pos ends after the closing quote.
bool Unquote(const std::string& line, std::size_t& pos, std::wstring& value) {
    // Fails on a missing opening or closing quote, on a backslash at the end of the line and on
    // any escape that Quote never writes.
    if (pos >= line.size() || line[pos] != '"') return false;
    std::string raw;
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            value = FromUtf8(raw);
            return true;
        }
        if (c == '\\') {
            if (++pos >= line.size()) return false;
            switch (line[pos]) {
                case '"':
                case '\\':
                    raw += line[pos];
                    break;
                case 'n':
                    raw += '\n';
                    break;
                case 'r':
                    raw += '\r';
                    break;
                case 't':
                    raw += '\t';
                    break;
                default:
                    return false;
            }
        } else {
            raw += c;
        }
    }
    return false;
}

// Writes depth first: a key's section comes before its subkeys' sections. Keys without values
// still get a header line, so empty keys survive a round trip. The root, with its empty path,
// writes no section of its own.
void WriteKey(const RegKey& key, const std::wstring& path, std::string& out) {
    if (!path.empty()) {
        out += "[" + ToUtf8(path) + "]\n";
        for (const auto& [name, data] : key.values)
            out += (name.empty() ? std::string("@") : Quote(name)) + "=" + Quote(data) + "\n";
    }
    for (const auto& [name, sub] : key.subkeys)
        WriteKey(*sub, path.empty() ? name : path + L"\\" + name, out);
}

// Appends until end of file; EINTR is retried and any other error fails.
bool ReadWhole(int fd, std::string& text) {
    char buffer[8192];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// Loops over short writes; EINTR is retried and any other error fails.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Creates every prefix ending before a '/' and then the whole path, accepting EEXIST. For
// "/h/.local/share/x" it tries "/h", "/h/.local", "/h/.local/share" and the full path. Starting at
// 1 skips the empty prefix of an absolute path.
bool MakeDirectories(const std::string& path) {
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

// Closes its descriptor when it leaves scope, on every return path. It cannot be copied, so no
// descriptor is closed twice; a negative descriptor is held but never closed.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

// XDG_DATA_HOME is used only when it is an absolute path. Otherwise HOME is used, or /tmp when
// HOME is unset or empty.
std::string RegistryDirectory() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (data && data[0] == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && home[0] ? home : "/tmp") + "/.local/share";
    }
    return base + "/netdiag";
}

std::string RegistryFilePath() { return RegistryDirectory() + "/classes-root.reg"; }

std::string SerializeRegistry(const RegKey& root) {
    std::string out = std::string(kHeader) + "\n";
    WriteKey(root, L"", out);
    return out + kEnd + "\n";
}

LONG ParseRegistry(const std::string& text, RegKey& root) {
    root = RegKey{};
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kHeader) return ERROR_BADDB;
    RegKey* current = nullptr;
    bool ended = false;
    while (std::getline(in, line)) {
        if (ended) return ERROR_BADDB;  // text after the end mark
        if (line == kEnd) {
            ended = true;
            continue;
        }
        // A section line creates every key along its path if missing and makes the last one
        // current; a path seen twice reopens the same key.
        if (!line.empty() && line.front() == '[') {
            if (line.size() < 3 || line.back() != ']') return ERROR_BADDB;
            std::wstring path = FromUtf8(line.substr(1, line.size() - 2));
            current = &root;
            std::size_t start = 0;
            for (;;) {
                std::size_t end = path.find(L'\\', start);
                std::wstring name = path.substr(start, end - start);
                if (name.empty()) return ERROR_BADDB;
                auto& slot = current->subkeys[name];
                if (!slot) slot = std::make_unique<RegKey>();
                current = slot.get();
                if (end == std::wstring::npos) break;
                start = end + 1;
            }
            continue;
        }
        // A value line before any section has no key to belong to.
        if (!current) return ERROR_BADDB;
        std::wstring name, data;
        std::size_t pos = 0;
        // "@=" names the default value, and pos 1 is the '=' checked next. A quoted name must not
        // be empty, so "" can only be reached through @.
        if (line.rfind("@=", 0) == 0) {
            pos = 1;
        } else if (!Unquote(line, pos, name) || name.empty()) {
            return ERROR_BADDB;
        }
        if (pos >= line.size() || line[pos] != '=') return ERROR_BADDB;
        ++pos;
        // The quoted data must end the line exactly; a later line with the same name overwrites
        // the earlier value.
        if (!Unquote(line, pos, data) || pos != line.size()) return ERROR_BADDB;
        current->values[name] = data;
    }
    // A file cut short (by another program: ours are replaced whole) has no
    // end mark.
    if (!ended || !in.eof()) return ERROR_BADDB;
    return ERROR_SUCCESS;
}

LONG LoadRegistry(RegKey& root) {
    root = RegKey{};
    FileDescriptor fd(open(RegistryFilePath().c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return errno == ENOENT ? ERROR_SUCCESS : ERROR_CANTREAD;
    std::string text;
    if (!ReadWhole(fd.get(), text)) return ERROR_CANTREAD;
    return ParseRegistry(text, root);
}

LONG UpdateRegistry(const std::function<LONG(RegKey& root, bool& changed)>& change) {
    const std::string dir = RegistryDirectory();
    if (!MakeDirectories(dir)) return ERROR_CANTWRITE;
    FileDescriptor lock(
        open((dir + "/classes-root.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.get() < 0) return ERROR_CANTWRITE;
    // Blocks until no other writer holds the lock. Only writers take it; readers rely on the
    // rename below.
    while (flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return ERROR_CANTWRITE;
    }
    // The lock goes with the descriptor, also when the process dies.
    RegKey root;
    LONG status = LoadRegistry(root);
    // A file that does not parse fails here, before `change` runs, so it is never overwritten.
    if (status != ERROR_SUCCESS) return status;
    bool changed = false;
    status = change(root, changed);
    // Nothing is written when the change fails or reports no change.
    if (status != ERROR_SUCCESS || !changed) return status;

    const std::string text = SerializeRegistry(root);
    const std::string target = RegistryFilePath();
    // The process id in the name gives each process its own temporary file.
    const std::string temp = target + ".tmp." + std::to_string(getpid());
    {
        FileDescriptor out(open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (out.get() < 0) return ERROR_CANTWRITE;
        // The text is written in two halves so that g_registryWriteHook can run while only half of
        // it is on disk.
        const std::size_t half = text.size() / 2;
        bool ok = WriteAll(out.get(), text.data(), half);
        if (ok && g_registryWriteHook) g_registryWriteHook();
        ok = ok && WriteAll(out.get(), text.data() + half, text.size() - half) &&
             fsync(out.get()) == 0;
        if (!ok) {
            unlink(temp.c_str());
            return ERROR_CANTWRITE;
        }
    }
    // rename replaces the file in one step, so a reader sees the old text or the new, never a mix
    // of both.
    if (rename(temp.c_str(), target.c_str()) != 0) {
        unlink(temp.c_str());
        return ERROR_CANTWRITE;
    }
    // Syncs the directory so the rename itself is stored; a failure here is not reported.
    FileDescriptor folder(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) fsync(folder.get());
    return ERROR_SUCCESS;
}

}  // namespace com_detail

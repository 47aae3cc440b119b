/*
 * Turns the names a caller gives into resolved remote paths, and those paths into the URL form
 * that goes after the host part. ResolveRemotePath joins a name to the current folder and folds
 * "." and "..". SplitRemotePath cuts a resolved path into folder and last part, so that a command
 * can run inside the folder. UrlPathOf percent-encodes a path for the URL. IsSafeRemoteName
 * rejects names with a CR, LF or NUL byte.
 */
#include "ftp_path.h"

#include <vector>

namespace wininet {
namespace {

// Splits on "/" and drops empty parts: "//a///b/" gives {"a","b"}, and both "" and "/" give an
// empty list.
std::vector<std::string> SplitParts(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '/') {
            if (!part.empty()) parts.push_back(std::move(part));
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(std::move(part));
    return parts;
}

// Letters, digits and "-._~", the unreserved set of URL syntax; UrlPathOf percent-encodes every
// other byte except "/".
bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

// Example: cwd "/a/b" with name "../c" keeps parts {a,b}, pops b for "..", pushes c, and because
// cwd is absolute gives "/a/c".
std::string ResolveRemotePath(const std::string& cwd, const std::string& name) {
    const bool fromRoot = !name.empty() && name.front() == '/';
    const bool absolute = fromRoot || (!cwd.empty() && cwd.front() == '/');
    std::vector<std::string> parts;
    if (!fromRoot) parts = SplitParts(cwd);
    for (auto& part : SplitParts(name)) {
        if (part == ".") continue;
        // A ".." removes a real parent but never a kept "..". With cwd "" and name "../../x", the
        // parts stay {"..","..","x"}, so the result is "../../x".
        if (part == ".." && !parts.empty() && parts.back() != "..") {
            parts.pop_back();
            continue;
        }
        if (part == ".." && absolute) continue;  // the root's parent is the root
        parts.push_back(std::move(part));
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    return out;
}

// A name right under the root keeps "/" as its folder, so UrlPathOf still makes it root-based. A
// name without a slash lies in the login folder "".
std::pair<std::string, std::string> SplitRemotePath(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    if (slash == 0) return {"/", path.substr(1)};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

std::string UrlPathOf(const std::string& path, bool folder) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    size_t i = 0;
    // Example: "/a b/c#" becomes "%2Fa%20b/c%23".
    if (!path.empty() && path.front() == '/') {
        out = "%2F";
        i = 1;
    }
    for (; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (IsUnreserved(c) || c == '/') {
            out += static_cast<char>(c);
        } else {
            // Two uppercase hex digits, high nibble first. A multibyte UTF-8 name is encoded one
            // byte at a time.
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    // An empty path stays "" even for a folder, so the login folder is the bare base URL. "/"
    // becomes "%2F/".
    if (folder && !out.empty() && out.back() != '/') out += '/';
    return out;
}

// Only CR, LF and NUL are refused; every other byte passes, "/" included.
bool IsSafeRemoteName(const std::string& name) {
    for (char c : name) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

}  // namespace wininet

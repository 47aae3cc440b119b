/*
 * Works out the home and desktop folders the way XDG desktops name them. DesktopFolder takes the
 * home folder from HomeFolder and trims its trailing slashes. It then picks the config folder and
 * scans user-dirs.dirs there for XDG_DESKTOP_DIR lines, parsing each value with ParseValue. When
 * no line yields an absolute path, it falls back to home plus /Desktop.
 */
#include "user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <vector>

namespace shell_detail {
namespace {

// One value of user-dirs.dirs: shell-like, "$HOME/..." or an absolute path
// in double quotes, with backslash escapes.
std::optional<std::string> ParseValue(const std::string& raw, const std::string& home) {
    std::string value;
    if (!raw.empty() && raw[0] == '"') {
        std::size_t i = 1;
        for (; i < raw.size() && raw[i] != '"'; ++i) {
            // A backslash takes the next character literally, so an escaped quote does not end the
            // value: "$HOME/my \"desk\"/" gives $HOME/my "desk"/.
            if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
            value += raw[i];
        }
        if (i == raw.size()) return std::nullopt;  // unterminated
    } else {
        value = raw.substr(0, raw.find_first_of(" \t\r"));
    }
    // $HOME is expanded only when it stands alone or is followed by a slash; with home /h,
    // "$HOME/b" becomes /h/b, while "$HOMEX" does not start with '/' and is rejected.
    if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/'))
        return home + value.substr(5);
    if (!value.empty() && value[0] == '/') return value;
    return std::nullopt;  // relative paths are not allowed there
}

std::optional<std::string> DesktopFromUserDirs(const std::string& file, const std::string& home) {
    std::ifstream in(file);
    std::optional<std::string> result;
    static const std::string kKey = "XDG_DESKTOP_DIR=";
    for (std::string line; std::getline(in, line);) {
        const std::size_t start = line.find_first_not_of(" \t");
        // Leading blanks are skipped, but the key must match exactly, with the '=' right after the
        // name.
        if (start == std::string::npos || line.compare(start, kKey.size(), kKey) != 0) continue;
        // Read like the shell would: the last assignment wins.
        if (auto value = ParseValue(line.substr(start + kKey.size()), home)) result = value;
    }
    return result;
}

// A lone "/" is kept so the root folder does not become empty; "/h//" becomes "/h".
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    // 16384 bytes hold the passwd strings; if getpwuid_r fails or finds no entry, the result is
    // "/".
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
        return found->pw_dir;
    return "/";
}

std::string DesktopFolder() {
    const std::string home = WithoutTrailingSlashes(HomeFolder());
    std::string config = home + "/.config";
    // Only an absolute XDG_CONFIG_HOME counts; an empty or relative one leaves ~/.config.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') config = xdg;
    if (auto desktop = DesktopFromUserDirs(config + "/user-dirs.dirs", home))
        return WithoutTrailingSlashes(*desktop);
    return home + "/Desktop";
}

}  // namespace shell_detail

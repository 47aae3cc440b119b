/*
 * Gives the desktop folder's path for CSIDL_DESKTOP alone, first making the folder and any missing
 * parents when create is TRUE. The folder must be a directory; its path is converted to wide text
 * and copied with its terminating zero, and each failure sets the last error before returning
 * FALSE.
 */
#include <kernel/error.h>
#include <kernel/utf8.h>
#include <shell/folders.h>
#include <sys/stat.h>

#include <cerrno>
#include <cwchar>
#include <string>

#include "user_dirs.h"

namespace {

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Like mkdir -p: every missing folder on the way is made.
bool MakeFolders(const std::string& path) {
    // Starting the search at index 1 skips the root's slash; for "/a/b" the parts made are "/a",
    // then "/a/b" once find returns npos.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        // A part that already exists is not an error; the IsFolder check at the end catches a part
        // that exists as a file.
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    return IsFolder(path);
}

}  // namespace

BOOL SHGetSpecialFolderPathW(HWND, LPWSTR path, int csidl, BOOL create) {
    if (!path || csidl != CSIDL_DESKTOP) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string folder = shell_detail::DesktopFolder();
    if (!IsFolder(folder) && !(create && MakeFolders(folder))) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    const std::wstring wide = utf8::ToWide(folder);
    // The path plus its zero must fit in MAX_PATH characters, so a path of exactly MAX_PATH
    // characters already fails.
    if (wide.size() >= MAX_PATH) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::wmemcpy(path, wide.c_str(), wide.size() + 1);
    return TRUE;
}

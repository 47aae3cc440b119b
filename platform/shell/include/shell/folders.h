// The user's special folders.
#pragma once

#include <shell/types.h>

constexpr int CSIDL_DESKTOP = 0x0000;

// Writes the folder's path (at most MAX_PATH characters with the zero) into
// `path`. The desktop is the XDG desktop folder (XDG_DESKTOP_DIR in
// user-dirs.dirs), else ~/Desktop. With `create` FALSE a missing folder is
// not created and the result is FALSE, as it is for other folders.
BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int csidl, BOOL create);

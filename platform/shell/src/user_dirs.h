// The user's folders as the desktop names them (XDG base and user dirs).
#pragma once

#include <string>

namespace shell_detail {

// $HOME, else the account's home folder.
std::string HomeFolder();
// The desktop folder: XDG_DESKTOP_DIR of user-dirs.dirs in the config folder
// ($XDG_CONFIG_HOME, else ~/.config), else ~/Desktop. Whether it exists is
// not checked.
std::string DesktopFolder();

}  // namespace shell_detail

// The desktop services reached through GIO. This interface carries only
// standard types, so GLib's declarations stay inside desktop_bus.cpp.
#pragma once

#include <string>
#include <vector>

namespace shell_detail {

// Asks the session's file manager (org.freedesktop.FileManager1 ShowItems)
// to show the items, each selected in its folder. False, with the reason in
// `error`, when no file manager answered.
bool CallFileManagerShowItems(const std::vector<std::string>& uris, std::string* error);

// Opens the URI with the desktop's default application for it.
bool LaunchDefaultForUri(const std::string& uri, std::string* error);

}  // namespace shell_detail

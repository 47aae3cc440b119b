// Remote paths of an FTP connection and their form in a URL.
#pragma once

#include <string>
#include <utility>

namespace wininet {

// `name` taken relative to `cwd` (unless it starts with "/"), with "." and
// empty parts dropped and ".." folded where a parent is known. Absolute
// results start with "/"; "" is the folder the account logs in to.
std::string ResolveRemotePath(const std::string& cwd, const std::string& name);

// Folder and last part of a resolved path ("a/b/c" -> "a/b", "c").
std::pair<std::string, std::string> SplitRemotePath(const std::string& path);

// The path as it goes after "ftp://host:port/": every byte but the unreserved
// ones and the "/" separators percent-encoded, so that "#", "?", "%" and a
// ";type=" suffix stay part of the name; a leading "/" becomes "%2F" (a path
// from the server's root). `folder` ends it with "/".
std::string UrlPathOf(const std::string& path, bool folder);

// Names that could smuggle a second command onto the control connection.
bool IsSafeRemoteName(const std::string& name);

}  // namespace wininet

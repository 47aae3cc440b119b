// Files that hold the bodies of this process's transfers.
#pragma once

#include <string>

namespace urlmon {

// Creates a new empty file in the process's cache folder, named after the
// last segment of `url`, and returns its descriptor (read-write) and path.
// -1 when no file can be made.
int CreateCacheFile(const std::string& url, std::string* path);

}  // namespace urlmon

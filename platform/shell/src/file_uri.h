#pragma once

#include <string>

namespace shell_detail {

// "file://" and the absolute path with every byte other than unreserved URI
// characters and "/" percent-encoded.
std::string FileUri(const std::string& absolutePath);

}  // namespace shell_detail

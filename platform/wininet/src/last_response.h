// Per-thread record of the server's last reply.
#pragma once

#include <string>

namespace wininet {

// `text` is UTF-8 as the server sent it.
void SetLastResponse(long code, const std::string& text);

}  // namespace wininet

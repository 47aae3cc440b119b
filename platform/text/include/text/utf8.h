// UTF-8, the encoding of file names and of the desktop's interfaces here.
// Invalid input becomes U+FFFD; these never fail.
#pragma once

#include <string>
#include <string_view>

namespace text {

std::string ToUtf8(std::wstring_view wide);
std::wstring FromUtf8(std::string_view bytes);

}  // namespace text

/*
 * Wraps the shared code-page converter for UTF-8: encoding turns characters it cannot hold into
 * '?', and decoding replaces invalid bytes with U+FFFD.
 */
#include <text/utf8.h>

#include "iconv_converter.h"

namespace text {

std::string ToUtf8(std::wstring_view wide) {
    return text_detail::Encode(65001, wide.data(), wide.size(), "?").bytes;
}

std::wstring FromUtf8(std::string_view bytes) {
    return text_detail::Decode(65001, bytes.data(), bytes.size(), text_detail::OnInvalid::Replace)
        .text;
}

}  // namespace text

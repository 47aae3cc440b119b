// Byte <-> wide conversions of one code page, shared by the platform-style
// functions and the C runtime's. Code page 936 goes through iconv with one
// descriptor pair per thread (iconv descriptors carry state); UTF-8 is coded
// here directly.
#pragma once

#include <cstddef>
#include <string>

namespace text_detail {

enum class OnInvalid { Replace, Stop };

struct Decoded {
    std::wstring text;
    bool had_invalid = false;  // a byte sequence was not valid in the code page
};

// `codepage` is 936 or 65001. Invalid sequences become U+FFFD, or end the
// conversion (Stop).
Decoded Decode(unsigned codepage, const char* bytes, std::size_t length, OnInvalid policy);

struct Encoded {
    std::string bytes;
    bool used_default = false;  // a character the code page cannot hold was replaced
};

// A character the code page cannot hold becomes `default_char`.
Encoded Encode(unsigned codepage, const wchar_t* text, std::size_t length,
               const std::string& default_char);

// The byte length of the character starting at `bytes` in code page 936
// (1 or 2), so that callers can cut narrow text at a character boundary.
std::size_t GbkCharLength(const unsigned char* bytes, std::size_t available);

}  // namespace text_detail

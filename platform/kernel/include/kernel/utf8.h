// UTF-8, the encoding of file names, of the desktop's interfaces and of one
// code page, in one place for every layer.
#pragma once

#include <string>
#include <string_view>

namespace utf8 {

// Code points that are not characters (surrogates, beyond U+10FFFF) become
// U+FFFD.
std::string FromWide(std::wstring_view wide);

// A byte sequence that is not valid UTF-8 (stray, cut off, overlong,
// surrogate) becomes U+FFFD; with `stopAtInvalid` the text ends before it
// instead. `hadInvalid` tells whether there was one.
std::wstring ToWide(std::string_view bytes, bool stopAtInvalid = false, bool* hadInvalid = nullptr);

}  // namespace utf8

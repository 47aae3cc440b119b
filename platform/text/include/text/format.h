// The printf-style formatter behind every wide format of the program, with
// the original platform's wide semantics: in a wide format "%s" takes a wide
// string and "%S" a narrow one; "%c" a wide character. "l" and "h" do not
// widen: "%ld" and "%lu" read a 32-bit value, like the platform's long;
// "%lld" and "%I64d" read 64 bits. Also %i %u %x %X %o %p %e %f %g, widths,
// precisions (also "*"), the flags - 0 + space #, and "%%". A null string
// prints "(null)".
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

std::wstring FormatWide(const wchar_t* format, ...);
std::wstring VFormatWide(const wchar_t* format, va_list args);

// Into a fixed buffer of `count` characters, always zero-terminated when
// count > 0. Returns the length, or -1 when the text was cut (as vswprintf).
int VFormatWideTo(wchar_t* buffer, std::size_t count, const wchar_t* format, va_list args);
int FormatWideTo(wchar_t* buffer, std::size_t count, const wchar_t* format, ...);

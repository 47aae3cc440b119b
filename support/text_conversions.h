// Moving text between the program's encodings: wide text, narrow text in the
// ANSI code page (936 here) and UTF-8.
#pragma once

#include <kernel/types.h>
#include <text/cstring.h>

#include <string>

// The code page for converting dialog and system texts between wide and
// narrow when no other is named: the calling thread's ANSI code page. Chosen
// once on first use; concurrent first uses are harmless.
UINT GetConversionCodePage();

// UTF-8 bytes up to the first NUL; an invalid sequence becomes U+FFFD.
CString Utf8ToWide(const std::string& utf8);

// Code page 936 bytes, converted under the runtime's "chs" locale (which this
// sets); a byte sequence that is not valid there ends the text.
CString ToWideChs(const std::string& gbk);

// Into the ANSI code page; a character it cannot hold becomes "?".
std::string WideToAnsi(const wchar_t* text);

// Into the conversion code page (dialog texts used as narrow web
// parameters); a character it cannot hold becomes "?".
std::string WideToConversionCodePage(const wchar_t* text);

// Narrow text of the conversion code page as wide text; empty when it cannot
// be converted.
CString ConversionCodePageToWide(const char* text);

// At most `limit` bytes of code page 936 text, never splitting a double-byte
// character.
std::string CutAnsiText(const std::string& text, std::size_t limit);

// The C runtime's locale and its wide/multibyte conversions, as the program's
// original runtime had them: the locale name "chs" (also "Chinese",
// ".936") selects code page 936, "C" plain ASCII. The setting is process-wide,
// like the runtime's own. glibc's locales are not involved.
#pragma once

#include <clocale>
#include <cstddef>

namespace crt {

// Returns the name now in force, or null for a locale it does not know
// (the setting then stays as it was).
const char* setlocale(int category, const char* name);

// Code page of the current runtime locale (0 for "C").
unsigned codepage();

// Converts up to `count` bytes (not counting the terminating zero, which is
// written when there is room). A character the code page cannot hold becomes
// "?". With a null target, returns the size needed. Returns the bytes written.
std::size_t wcstombs(char* target, const wchar_t* source, std::size_t count);

// Converts up to `count` wide characters. A byte sequence that is not valid
// ends the conversion: what came before it stays in the target and the
// result is (size_t)-1.
std::size_t mbstowcs(wchar_t* target, const char* source, std::size_t count);

}  // namespace crt

// Report lines that several parts of a run share.
#pragma once

// The section separators: S1, and S2 with an empty line after it.
inline constexpr const wchar_t* kSeparator =
    L"==================================================================\r\n";
inline constexpr const wchar_t* kSeparatorBlank =
    L"==================================================================\r\n\r\n";

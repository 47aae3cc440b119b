// Conversions between wide text and narrow text of a code page (iconv).
// The ANSI code page is 936 (GBK), as on the systems the program serves.
#pragma once

#include <kernel/types.h>

constexpr UINT CP_ACP = 0;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF8 = 65001;
constexpr UINT CP_GBK = 936;

constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;

UINT GetACP();

// As on the original platform: a length of -1 means "up to and including the
// terminating zero" (which is then counted in the result); an output size of 0
// asks for the size needed. A byte sequence that is not valid becomes U+FFFD
// (or fails with ERROR_NO_UNICODE_TRANSLATION under MB_ERR_INVALID_CHARS).
// Returns 0 on failure: ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR target,
                        int targetSize);

// A character the code page cannot hold becomes `defaultChar` (else "?") and
// sets *usedDefaultChar. UTF-8 takes neither option, as on the platform.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR target,
                        int targetSize, LPCSTR defaultChar, BOOL* usedDefaultChar);

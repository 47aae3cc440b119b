// Facts of an HTTP request and its reply, asked of a protocol object (or of a
// binding, which forwards to its protocol).
#pragma once

#include <com/unknown.h>
#include <kernel/error.h>

inline constexpr IID IID_IWinInetInfo = {
    0x79EAC9D6, 0xBAFA, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};
inline constexpr IID IID_IWinInetHttpInfo = {
    0x79EAC9D8, 0xBAFA, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};

// Header codes; a request header is asked for with the flag added.
constexpr DWORD HTTP_QUERY_CONTENT_TYPE = 1;
constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
constexpr DWORD HTTP_QUERY_DATE = 9;
constexpr DWORD HTTP_QUERY_LAST_MODIFIED = 11;
constexpr DWORD HTTP_QUERY_VERSION = 18;      // "HTTP/1.1"
constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;  // "200"
constexpr DWORD HTTP_QUERY_STATUS_TEXT = 20;  // "OK"
// Status line and headers, each line ended by a zero; the block ends in an
// extra zero.
constexpr DWORD HTTP_QUERY_RAW_HEADERS = 21;
// The request line or status line and the headers as they went over the
// wire, each line CRLF-ended, the blank line at the end included.
constexpr DWORD HTTP_QUERY_RAW_HEADERS_CRLF = 22;
constexpr DWORD HTTP_QUERY_CONNECTION = 23;
constexpr DWORD HTTP_QUERY_ACCEPT = 24;
constexpr DWORD HTTP_QUERY_ACCEPT_LANGUAGE = 27;
constexpr DWORD HTTP_QUERY_CONTENT_ENCODING = 29;
constexpr DWORD HTTP_QUERY_LOCATION = 33;
constexpr DWORD HTTP_QUERY_REFERER = 35;
constexpr DWORD HTTP_QUERY_SERVER = 37;
constexpr DWORD HTTP_QUERY_USER_AGENT = 39;
constexpr DWORD HTTP_QUERY_SET_COOKIE = 43;
constexpr DWORD HTTP_QUERY_COOKIE = 44;
constexpr DWORD HTTP_QUERY_REQUEST_METHOD = 45;  // "GET"
constexpr DWORD HTTP_QUERY_HOST = 55;

constexpr DWORD HTTP_QUERY_MODIFIER_FLAGS_MASK = 0xF0000000u;
constexpr DWORD HTTP_QUERY_HEADER_MASK = ~HTTP_QUERY_MODIFIER_FLAGS_MASK;
constexpr DWORD HTTP_QUERY_FLAG_REQUEST_HEADERS = 0x80000000u;
// The value as a DWORD in the buffer (for STATUS_CODE, CONTENT_LENGTH).
constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000u;

// IWinInetInfo::QueryOption.
constexpr DWORD INTERNET_OPTION_URL = 34;  // the current address, narrow, zero-ended

struct IWinInetInfo : IUnknown {
    // Same size protocol as QueryInfo below.
    virtual HRESULT QueryOption(DWORD option, LPVOID buffer, DWORD* size) = 0;
};

struct IWinInetHttpInfo : IWinInetInfo {
    // Answers `option` (a HTTP_QUERY_* code, maybe with flags) for the
    // latest hop of the request, as narrow text with a terminating zero.
    // *size is in bytes. Size protocol:
    //   - text of n bytes, buffer of at least n+1: copied with the zero,
    //     *size = n, S_OK;
    //   - buffer null or smaller: nothing copied, *size = n,
    //     HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) - so a call without
    //     a buffer learns the size, and a buffer one byte larger takes it;
    //   - header absent, or nothing sent/received yet:
    //     HRESULT_FROM_WIN32(ERROR_HTTP_HEADER_NOT_FOUND), *size = 0.
    // With HTTP_QUERY_FLAG_NUMBER the answer is a DWORD (*size = 4). A code
    // not listed above: E_INVALIDARG.
    // A header that occurs more than once (Set-Cookie) gives its first
    // occurrence; `flags`, when given, is an occurrence index instead: it
    // picks the n-th (from 0) and is advanced past it. `reserved` is ignored.
    virtual HRESULT QueryInfo(DWORD option, LPVOID buffer, DWORD* size, DWORD* flags,
                              DWORD* reserved) = 0;
};

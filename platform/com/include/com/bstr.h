// BSTR: a wide string whose length (in bytes) sits just before its first
// character, so it may hold zeros; always followed by a terminating zero.
#pragma once

#include <kernel/types.h>

using OLECHAR = wchar_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;

// Null text gives null.
BSTR SysAllocString(LPCOLESTR text);
// `text` may be null: the string then holds `length` zeros.
BSTR SysAllocStringLen(LPCOLESTR text, UINT length);
void SysFreeString(BSTR text);
// Characters, not counting the terminator; 0 for null.
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);

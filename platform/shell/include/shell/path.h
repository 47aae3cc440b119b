// Tests on path texts.
#pragma once

#include <kernel/types.h>

// TRUE when the text starts with a URL scheme: two or more letters, digits,
// '+', '-' or '.', then ':'. The scheme need not be a known one; a drive
// letter ("c:/x") or a bare host name ("www.site.com/x") is not a URL.
BOOL PathIsURLW(LPCWSTR text);

// Path pieces the finishing steps and the upload check use.
#pragma once

#include <text/cstring.h>

// The part of `path` after its last separator; empty when it has none.
CString FileNameOf(const CString& path);

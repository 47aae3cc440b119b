// Opening documents, folders and addresses with the desktop's default
// application.
#pragma once

#include <shell/types.h>

// Failure results (success is any value above 32).
constexpr INT SE_ERR_FNF = 2;
constexpr INT SE_ERR_PNF = 3;
constexpr INT SE_ERR_NOASSOC = 31;

// Verb "open" (or null): opens `file` (a path, relative ones against
// `directory`, or a URL) through xdg-open when it is on PATH, else through
// GIO's default application for it. Other verbs give SE_ERR_NOASSOC.
// `parameters` are for programs and ignored for documents and folders, as is
// `show` (the file manager decides how its window appears). Returns a value
// above 32 when the handler started, else one of the codes above, cast to
// HINSTANCE as callers expect.
HINSTANCE ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                        LPCWSTR directory, INT show);

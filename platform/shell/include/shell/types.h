// Types the shell layer shares with its callers.
#pragma once

#include <kernel/types.h>

// HWND comes from the kernel layer's types; the shell takes an owner window
// only to ignore it.

// An item identifier list names one file or folder. Ours holds the item's
// absolute path; callers only pass it on and free it (SHGetMalloc, ILFree).
struct ITEMIDLIST;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;
using PIDLIST_RELATIVE = ITEMIDLIST*;
using PCUITEMID_CHILD = const ITEMIDLIST*;
using PCUITEMID_CHILD_ARRAY = const PCUITEMID_CHILD*;

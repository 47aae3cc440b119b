// The task allocator: blocks that cross interface boundaries.
#pragma once

#include <kernel/types.h>

LPVOID CoTaskMemAlloc(SIZE_T bytes);
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T bytes);
void CoTaskMemFree(LPVOID block);

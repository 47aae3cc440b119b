// Global memory blocks: the movable blocks that structured storage and POST
// bodies travel in. A handle is not the block's address, even for
// GMEM_FIXED: always GlobalLock it to reach the bytes.
#pragma once

#include <kernel/types.h>

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// A block of `bytes` (0 is allowed). Null with ERROR_NOT_ENOUGH_MEMORY when
// the memory cannot be had.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// Keeps the contents up to the smaller size; GMEM_ZEROINIT clears what grows.
// Null (the old block untouched) on failure or while the block is locked.
HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);
// The bytes of the block, counted: every GlobalLock wants a GlobalUnlock.
// Null for a null handle.
LPVOID GlobalLock(HGLOBAL mem);
// FALSE once the lock count is back to 0 (last error NO_ERROR), as on the
// original platform.
BOOL GlobalUnlock(HGLOBAL mem);
// The size asked for at allocation; 0 for null.
SIZE_T GlobalSize(HGLOBAL mem);
// Null on success, the handle itself when it could not be freed.
HGLOBAL GlobalFree(HGLOBAL mem);

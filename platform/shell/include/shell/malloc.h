// The shell's allocator: item identifier lists the shell hands out are freed
// through it (or ILFree).
#pragma once

#include <com/unknown.h>
#include <shell/types.h>

struct IMalloc : IUnknown {
    virtual void* Alloc(SIZE_T bytes) = 0;
    virtual void Free(void* block) = 0;
};
using LPMALLOC = IMalloc*;

// The process's one allocator, over the task allocator (CoTaskMemAlloc);
// release it when done.
HRESULT SHGetMalloc(IMalloc** malloc);
void ILFree(ITEMIDLIST* list);

/*
 * Task memory is plain C heap memory; a zero-byte request asks for one byte instead.
 */
#include <com/task_memory.h>

#include <cstdlib>

LPVOID CoTaskMemAlloc(SIZE_T bytes) { return std::malloc(bytes ? bytes : 1); }

LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T bytes) {
    return std::realloc(block, bytes ? bytes : 1);
}

void CoTaskMemFree(LPVOID block) { std::free(block); }

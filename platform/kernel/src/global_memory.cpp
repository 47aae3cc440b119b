// Global memory blocks: a small header in front of the bytes, so that a
// handle can be told from a stray pointer and its size and lock count known.
#include <kernel/error.h>
#include <kernel/global_memory.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr std::uint64_t kMagic = 0x6e64676c6f62616cull;

// The handle points at this header, which stays put; the bytes behind it may
// move when the block is resized, as a movable block's would.
struct Block {
    std::uint64_t magic;
    SIZE_T size;
    LONG locks;
    unsigned char* bytes;
};

Block* FromHandle(HGLOBAL mem) {
    auto* block = static_cast<Block*>(mem);
    if (!block || block->magic != kMagic) return nullptr;
    return block;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    auto* block = static_cast<Block*>(std::malloc(sizeof(Block)));
    // malloc(0) may give null: keep one byte so that a locked empty block has
    // an address.
    auto* data = static_cast<unsigned char*>(std::malloc(bytes ? bytes : 1));
    if (!block || !data) {
        std::free(block);
        std::free(data);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    block->magic = kMagic;
    block->size = bytes;
    block->locks = 0;
    block->bytes = data;
    if (flags & GMEM_ZEROINIT) std::memset(data, 0, bytes);
    return block;
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
    Block* block = FromHandle(mem);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (__atomic_load_n(&block->locks, __ATOMIC_ACQUIRE) > 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* grown = static_cast<unsigned char*>(std::realloc(block->bytes, bytes ? bytes : 1));
    if (!grown) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    SIZE_T old = block->size;
    block->bytes = grown;
    block->size = bytes;
    if ((flags & GMEM_ZEROINIT) && bytes > old) std::memset(grown + old, 0, bytes - old);
    return block;
}

LPVOID GlobalLock(HGLOBAL mem) {
    Block* block = FromHandle(mem);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    __atomic_add_fetch(&block->locks, 1, __ATOMIC_ACQ_REL);
    return block->bytes;
}

BOOL GlobalUnlock(HGLOBAL mem) {
    Block* block = FromHandle(mem);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    LONG expected = __atomic_load_n(&block->locks, __ATOMIC_ACQUIRE);
    while (expected > 0 &&
           !__atomic_compare_exchange_n(&block->locks, &expected, expected - 1, false,
                                        __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
    }
    if (expected <= 1) {
        SetLastError(0);
        return FALSE;
    }
    return TRUE;
}

SIZE_T GlobalSize(HGLOBAL mem) {
    Block* block = FromHandle(mem);
    return block ? block->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
    if (!mem) return nullptr;
    Block* block = FromHandle(mem);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return mem;
    }
    block->magic = 0;
    std::free(block->bytes);
    std::free(block);
    return nullptr;
}

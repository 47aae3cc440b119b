/*
 * Allocates an item list as one task-allocator block: the header, then the path and its zero right
 * after it at list + 1. ItemPath gives that path back only when the magic value is present, so
 * pointers not made here are turned away.
 */
#include "item_id_list.h"

#include <com/task_memory.h>

#include <cstring>

namespace shell_detail {
namespace {

constexpr DWORD kMagic = 0x4C444953;  // "SIDL"

}  // namespace

ITEMIDLIST* NewItemIdList(const std::string& path) {
    auto* list = static_cast<ITEMIDLIST*>(CoTaskMemAlloc(sizeof(ITEMIDLIST) + path.size() + 1));
    if (!list) return nullptr;
    list->magic = kMagic;
    list->length = static_cast<DWORD>(path.size());
    std::memcpy(reinterpret_cast<char*>(list + 1), path.c_str(), path.size() + 1);
    return list;
}

const char* ItemPath(const ITEMIDLIST* list) {
    if (!list || list->magic != kMagic) return nullptr;
    return reinterpret_cast<const char*>(list + 1);
}

}  // namespace shell_detail

// Our item identifier lists: a header and the item's absolute path (UTF-8,
// zero-terminated), in one block of the task allocator.
#pragma once

#include <shell/types.h>

#include <string>

struct ITEMIDLIST {
    DWORD magic;
    DWORD length;  // of the path, without its zero
};

namespace shell_detail {

// Null when memory runs out.
ITEMIDLIST* NewItemIdList(const std::string& path);
// The path a list holds; null for anything that is not one of ours.
const char* ItemPath(const ITEMIDLIST* list);

}  // namespace shell_detail

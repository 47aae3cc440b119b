/*
 * Turns the folder's list and each item's list back into paths, makes a file URI of each and sends
 * them all in one ShowItems call. With no items, the folder itself is the one URI, and relative
 * item paths are joined to the folder. Any list not made by this layer gives E_INVALIDARG before
 * anything is sent.
 */
#include <kernel/error.h>
#include <shell/shell_folder.h>

#include <string>
#include <vector>

#include "desktop_bus.h"
#include "file_uri.h"
#include "item_id_list.h"

HRESULT SHOpenFolderAndSelectItems(PCIDLIST_ABSOLUTE folder, UINT count,
                                   PCUITEMID_CHILD_ARRAY items, DWORD) {
    const char* folderPath = shell_detail::ItemPath(folder);
    if (!folderPath || (count > 0 && !items)) return E_INVALIDARG;
    std::vector<std::string> uris;
    if (count == 0) uris.push_back(shell_detail::FileUri(folderPath));
    for (UINT i = 0; i < count; ++i) {
        const char* item = shell_detail::ItemPath(items[i]);
        if (!item) return E_INVALIDARG;
        uris.push_back(shell_detail::FileUri(
            item[0] == '/' ? std::string(item) : std::string(folderPath) + "/" + item));
    }
    std::string error;
    if (shell_detail::CallFileManagerShowItems(uris, &error)) return S_OK;
    OutputDebugStringA(("no file manager shows the items: " + error).c_str());
    return E_FAIL;
}

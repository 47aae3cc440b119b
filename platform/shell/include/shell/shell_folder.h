// The desktop shell folder and showing items in the file manager.
#pragma once

#include <com/unknown.h>
#include <shell/types.h>

struct IBindCtx;

inline constexpr IID IID_IShellFolder = {
    0x000214E6, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IShellFolder : IUnknown {
    // Turns a display name into an item identifier list, freed by the caller
    // through SHGetMalloc. The desktop folder takes absolute paths and names
    // relative to the desktop folder. Missing files give
    // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND); `eaten` and `attributes` may
    // be null (no attributes are reported: *attributes becomes 0).
    virtual HRESULT ParseDisplayName(HWND owner, IBindCtx* context, LPWSTR displayName,
                                     ULONG* eaten, PIDLIST_RELATIVE* list, ULONG* attributes) = 0;
};
using LPSHELLFOLDER = IShellFolder*;

HRESULT SHGetDesktopFolder(IShellFolder** folder);

// Opens the folder in the desktop's file manager with the items selected;
// with no items, `folder` names the one item to show selected in its own
// folder. Over the file manager's D-Bus interface
// (org.freedesktop.FileManager1.ShowItems on the session bus); E_FAIL when no
// file manager answers. `flags` are accepted and ignored.
HRESULT SHOpenFolderAndSelectItems(PCIDLIST_ABSOLUTE folder, UINT count,
                                   PCUITEMID_CHILD_ARRAY items, DWORD flags);

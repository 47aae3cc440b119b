// The desktop shell folder: the root that parses file paths into item
// identifier lists.
#include <kernel/error.h>
#include <kernel/utf8.h>
#include <shell/shell_folder.h>
#include <sys/stat.h>

#include <cerrno>
#include <cwchar>
#include <string>

#include "item_id_list.h"
#include "user_dirs.h"

namespace {

// The single desktop folder object; its reference counts are constant, and its one real job is
// turning display names into item lists.
class DesktopFolder final : public IShellFolder {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid != IID_IUnknown && riid != IID_IShellFolder) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IShellFolder*>(this);
        return S_OK;
    }
    // The desktop lives as long as the process.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    // Relative names are joined to the user's desktop folder, the path must exist, and the list
    // holds the joined absolute path; path[0] is read only after empty names are refused.
    HRESULT ParseDisplayName(HWND, IBindCtx*, LPWSTR displayName, ULONG* eaten,
                             PIDLIST_RELATIVE* list, ULONG* attributes) override {
        if (!list) return E_INVALIDARG;
        *list = nullptr;
        if (!displayName || !*displayName) return E_INVALIDARG;
        std::string path = utf8::FromWide(displayName);
        if (path[0] != '/') path = shell_detail::DesktopFolder() + "/" + path;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            // ENOTDIR, a file standing where a folder is needed, is reported as a missing file
            // just like ENOENT; other errors keep their own code.
            const DWORD error = errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND
                                                                    : Win32ErrorFromErrno(errno);
            return HRESULT_FROM_WIN32(error);
        }
        *list = shell_detail::NewItemIdList(path);
        if (!*list) return E_OUTOFMEMORY;
        // The whole name always counts as consumed.
        if (eaten) *eaten = static_cast<ULONG>(std::wcslen(displayName));
        if (attributes) *attributes = 0;
        return S_OK;
    }
};

// A static instance, so SHGetDesktopFolder hands out the same pointer every time and no caller
// frees it.
DesktopFolder desktop;

}  // namespace

HRESULT SHGetDesktopFolder(IShellFolder** folder) {
    if (!folder) return E_INVALIDARG;
    *folder = &desktop;
    return S_OK;
}

#include <shell/show_in_folder.h>

#include <string>

namespace {

constexpr INT kShowNormally = 5;  // the window layer's SW_SHOW

}  // namespace

void ShowInFolder(const wchar_t* path) {
    if (!path || !*path) return;
    // No fixed-size copy: a longer path cut short would name another file.
    std::wstring copy = path;
    IShellFolder* desktop = nullptr;
    if (FAILED(SHGetDesktopFolder(&desktop)) || !desktop) return;
    PIDLIST_RELATIVE list = nullptr;
    HRESULT hr = desktop->ParseDisplayName(nullptr, nullptr, copy.data(), nullptr, &list, nullptr);
    if (SUCCEEDED(hr)) {
        hr = SHOpenFolderAndSelectItems(list, 0, nullptr, 0);
        IMalloc* malloc = nullptr;
        if (SUCCEEDED(SHGetMalloc(&malloc))) {
            malloc->Free(list);
            malloc->Release();
        } else {
            ILFree(list);
        }
    }
    desktop->Release();
    if (SUCCEEDED(hr)) return;

    // The file cannot be selected: open its folder instead.
    const std::size_t slash = copy.rfind(L'/');
    const std::wstring folder = slash == std::wstring::npos ? L"."
                                : slash == 0                ? L"/"
                                                            : copy.substr(0, slash);
    ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, kShowNormally);
}

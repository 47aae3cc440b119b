/*
 * Loads, registers and unregisters type libraries, and exposes a parsed library description
 * through CTypeLib. LoadTypeLib reads the file. If the file starts with the ELF magic, it reads
 * the module's TYPELIB resource instead. It then parses the UTF-8 text into a description that
 * CTypeLib shares with each CTypeInfo it creates. LoadRegTypeLib finds the path under
 * HKCR\TypeLib\{libid}\major.minor\0\win32 and passes it to LoadTypeLib. RegisterTypeLib writes
 * that key tree plus an Interface\{iid} key for each interface or dispatch type. UnRegisterTypeLib
 * finds those interface keys by scanning the registry, so it does not need the library file.
 */
#include <com/registry.h>
#include <com/typelib.h>
#include <fcntl.h>
#include <kernel/error.h>
#include <kernel/module.h>
#include <kernel/resource.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "type_objects.h"
#include "utf8.h"

namespace com_detail {

// The description is shared, not copied. It stays alive as long as the library or anything else
// holding the shared pointer does.
CTypeLib::CTypeLib(std::shared_ptr<const LibraryDescription> description)
    : description_(std::move(description)) {}

HRESULT CTypeLib::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    // IUnknown and ITypeLib both resolve to the same ITypeLib pointer. The caller owns the
    // reference added here and must Release it.
    if (riid == IID_IUnknown || riid == IID_ITypeLib) {
        *object = static_cast<ITypeLib*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CTypeLib::AddRef() { return ++refs_; }

ULONG CTypeLib::Release() {
    // The decremented value is kept in a local. Reading refs_ again could see another thread's
    // release and delete twice or not at all.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

UINT CTypeLib::GetTypeInfoCount() { return static_cast<UINT>(description_->types.size()); }

HRESULT CTypeLib::GetTypeInfo(UINT index, ITypeInfo** info) {
    if (!info) return E_INVALIDARG;
    *info = nullptr;
    // On an out-of-range index, *info has already been set to null, so the caller never sees stale
    // output.
    if (index >= description_->types.size()) return TYPE_E_ELEMENTNOTFOUND;
    *info = new CTypeInfo(this, index);
    return S_OK;
}

HRESULT CTypeLib::GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) {
    if (!info) return E_INVALIDARG;
    *info = nullptr;
    // This is a linear scan, and the first type with a matching guid wins. It delegates to
    // GetTypeInfo so that creation follows one path.
    for (UINT i = 0; i < description_->types.size(); ++i)
        if (description_->types[i]->guid == guid) return GetTypeInfo(i, info);
    return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT CTypeLib::GetLibAttr(TLIBATTR** attr) {
    if (!attr) return E_INVALIDARG;
    *attr =
        new TLIBATTR{description_->guid, 0, SYS_WIN32, description_->major, description_->minor, 0};
    return S_OK;
}

HRESULT CTypeLib::GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* helpContext,
                                   BSTR* helpFile) {
    // Index -1 selects the library itself, and 0 to count-1 selects a type. For example, with two
    // types, index 2 and index -2 both give TYPE_E_ELEMENTNOTFOUND before any output is written.
    const std::wstring* typeName = &description_->name;
    const std::wstring* help = &description_->help;
    if (index >= 0) {
        if (static_cast<std::size_t>(index) >= description_->types.size())
            return TYPE_E_ELEMENTNOTFOUND;
        typeName = &description_->types[index]->name;
        help = &description_->types[index]->help;
    } else if (index != -1) {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    // Each output pointer may be null and is then skipped. The help context is always 0 and the
    // help file is always null.
    if (name) *name = SysAllocString(typeName->c_str());
    if (doc) *doc = SysAllocString(help->c_str());
    if (helpContext) *helpContext = 0;
    if (helpFile) *helpFile = nullptr;
    return S_OK;
}

void CTypeLib::ReleaseTLibAttr(TLIBATTR* attr) { delete attr; }

}  // namespace com_detail

using com_detail::CTypeLib;

namespace {

std::wstring GuidText(REFGUID guid) {
    // 39 wide characters hold the braced form of a GUID (38 characters) plus its terminator.
    wchar_t text[39];
    StringFromGUID2(guid, text, 39);
    return text;
}

std::wstring VersionText(WORD major, WORD minor) {
    // Decimal text, so major 1 and minor 10 give "1.10". RegisterTypeLib, LoadRegTypeLib and
    // UnRegisterTypeLib all build keys with this, so they agree.
    return std::to_wstring(major) + L"." + std::to_wstring(minor);
}

HRESULT FromStatus(LONG status) {
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

// Creates HKCR\<path> and sets its default value (or a named one).
HRESULT WriteString(const std::wstring& path, LPCWSTR name, const std::wstring& value) {
    HKEY key = nullptr;
    // RegCreateKeyExW also creates missing parent keys, so a whole TypeLib\{libid}\ver\0\win32
    // path can be written in one call.
    LONG status = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return FromStatus(status);
    // The byte count includes the terminating null, so "0" is stored as two wide characters.
    status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return FromStatus(status);
}

// Empty when the key or value is missing.
std::wstring ReadString(const std::wstring& path, LPCWSTR name, LONG* statusOut = nullptr) {
    HKEY key = nullptr;
    LONG status = RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key);
    std::wstring value;
    if (status == ERROR_SUCCESS) {
        DWORD size = 0;
        status = RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &size);
        if (status == ERROR_SUCCESS) {
            // The first query only returns the size in bytes. One extra wide character guarantees
            // a terminator even if the stored data lacks one, and copying via c_str() stops at the
            // first null.
            std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
            size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
            status = RegQueryValueExW(key, name, nullptr, nullptr,
                                      reinterpret_cast<BYTE*>(buffer.data()), &size);
            if (status == ERROR_SUCCESS) value = buffer.c_str();
        }
        RegCloseKey(key);
    }
    // This reports the status of the last step tried, so callers can tell a damaged registry from
    // a missing key. Both leave the result empty.
    if (statusOut) *statusOut = status;
    return value;
}

// Appends to bytes rather than replacing them. It returns true only when read reached end of file,
// so a read error partway through gives false.
bool ReadFile(const std::string& path, std::string& bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[8192];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return n == 0;
}

// The description held by a module's "TYPELIB"/1 resource.
bool ReadModuleTypeLib(LPCOLESTR file, std::string& text) {
    HMODULE module = LoadLibraryExW(file, nullptr, 0);
    if (!module) return false;
    bool ok = false;
    if (HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(1), L"TYPELIB")) {
        const DWORD size = SizeofResource(module, res);
        if (const void* data = LockResource(LoadResource(module, res))) {
            // The resource memory belongs to the module, so it is copied out before FreeLibrary
            // unloads it.
            text.assign(static_cast<const char*>(data), size);
            ok = true;
        }
    }
    FreeLibrary(module);
    return ok;
}

}  // namespace

HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** lib) {
    if (!file || !lib) return E_INVALIDARG;
    *lib = nullptr;
    std::string bytes;
    // A missing or unreadable file maps to TYPE_E_CANTLOADLIBRARY, just like a module without a
    // TYPELIB resource.
    if (!ReadFile(com_detail::ToUtf8(file), bytes)) return TYPE_E_CANTLOADLIBRARY;
    if (bytes.compare(0, 4,
                      "\x7f"
                      "ELF") == 0) {
        bytes.clear();
        if (!ReadModuleTypeLib(file, bytes)) return TYPE_E_CANTLOADLIBRARY;
    }
    std::wstring error;
    // The parser takes wide text, so the UTF-8 bytes are converted first. On failure it returns
    // null and fills in error, which is only sent to the debug output.
    auto description = com_detail::ParseTypeLibrary(com_detail::FromUtf8(bytes), error);
    if (!description) {
        OutputDebugStringW(error.c_str());
        return TYPE_E_INVDATAREAD;
    }
    *lib = new CTypeLib(std::move(description));
    return S_OK;
}

HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID, ITypeLib** lib) {
    if (!lib) return E_INVALIDARG;
    *lib = nullptr;
    LONG status = ERROR_SUCCESS;
    // Reads the default value of the win32 key, e.g. TypeLib\{libid}\1.0\0\win32. The LCID
    // argument is not used.
    std::wstring path = ReadString(
        L"TypeLib\\" + GuidText(libid) + L"\\" + VersionText(major, minor) + L"\\0\\win32", nullptr,
        &status);
    if (status == ERROR_BADDB || status == ERROR_CANTREAD) return REGDB_E_READREGDB;
    // A missing key and an empty stored path both count as not registered.
    if (path.empty()) return TYPE_E_LIBNOTREGISTERED;
    return LoadTypeLib(path.c_str(), lib);
}

HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR fullPath, LPCOLESTR helpDir) {
    if (!lib || !fullPath) return E_INVALIDARG;
    TLIBATTR* attr = nullptr;
    HRESULT hr = lib->GetLibAttr(&attr);
    if (FAILED(hr)) return hr;
    const std::wstring libid = GuidText(attr->guid);
    const std::wstring version = VersionText(attr->wMajorVerNum, attr->wMinorVerNum);
    // The needed fields are copied into strings first, so the attribute is released before any
    // registry write and no early return can leak it.
    lib->ReleaseTLibAttr(attr);

    BSTR doc = nullptr;
    // A failed call leaves doc null, which becomes empty help text.
    lib->GetDocumentation(-1, nullptr, &doc, nullptr, nullptr);
    const std::wstring help = doc ? doc : L"";
    SysFreeString(doc);

    std::wstring folder = fullPath;
    if (helpDir) {
        folder = helpDir;
    } else {
        std::size_t slash = folder.rfind(L'/');
        // Without helpDir, the folder is fullPath up to its last '/', so "/opt/x/lib.tlb" gives
        // "/opt/x". A path with no slash gives an empty folder.
        folder = slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash);
    }
    const std::wstring base = L"TypeLib\\" + libid + L"\\" + version;
    // Each write runs only if all earlier ones succeeded, and hr returns the first failure.
    hr = WriteString(base, nullptr, help);
    if (SUCCEEDED(hr)) hr = WriteString(base + L"\\0\\win32", nullptr, fullPath);
    if (SUCCEEDED(hr)) hr = WriteString(base + L"\\FLAGS", nullptr, L"0");
    if (SUCCEEDED(hr)) hr = WriteString(base + L"\\HELPDIR", nullptr, folder);

    // The loop stops at the first failed registry write. A type whose GetTypeInfo fails is skipped
    // without changing hr.
    for (UINT i = 0; SUCCEEDED(hr) && i < lib->GetTypeInfoCount(); ++i) {
        ITypeInfo* info = nullptr;
        if (FAILED(lib->GetTypeInfo(i, &info))) continue;
        TYPEATTR* typeAttr = nullptr;
        if (SUCCEEDED(info->GetTypeAttr(&typeAttr))) {
            if (typeAttr->typekind == TKIND_INTERFACE || typeAttr->typekind == TKIND_DISPATCH) {
                BSTR name = nullptr;
                lib->GetDocumentation(static_cast<INT>(i), &name, nullptr, nullptr, nullptr);
                const std::wstring key = L"Interface\\" + GuidText(typeAttr->guid);
                // Automation interfaces are marshalled by the type library's
                // own marshaller on the original platform; the ids say so.
                const std::wstring proxy = (typeAttr->wTypeFlags & TYPEFLAG_FOLEAUTOMATION)
                                               ? L"{00020424-0000-0000-C000-000000000046}"
                                               : L"{00020420-0000-0000-C000-000000000046}";
                hr = WriteString(key, nullptr, name ? name : L"");
                SysFreeString(name);
                if (SUCCEEDED(hr)) hr = WriteString(key + L"\\ProxyStubClsid32", nullptr, proxy);
                // The default value holds the libid and the Version value holds the version.
                // UnRegisterTypeLib matches interfaces on exactly these two values.
                if (SUCCEEDED(hr)) hr = WriteString(key + L"\\TypeLib", nullptr, libid);
                if (SUCCEEDED(hr)) hr = WriteString(key + L"\\TypeLib", L"Version", version);
            }
            info->ReleaseTypeAttr(typeAttr);
        }
        info->Release();
    }
    return hr;
}

HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID, SYSKIND) {
    const std::wstring libText = GuidText(libid);
    const std::wstring version = VersionText(major, minor);
    const std::wstring libKey = L"TypeLib\\" + libText;
    HKEY key = nullptr;
    // The version key is opened only to check that it exists. Nothing is deleted when it is
    // missing. The LCID and SYSKIND arguments are ignored.
    LONG status =
        RegOpenKeyExW(HKEY_CLASSES_ROOT, (libKey + L"\\" + version).c_str(), 0, KEY_READ, &key);
    if (status == ERROR_BADDB || status == ERROR_CANTREAD) return REGDB_E_READREGDB;
    if (status != ERROR_SUCCESS) return TYPE_E_LIBNOTREGISTERED;
    RegCloseKey(key);

    // The interfaces that name this library and version; found in the
    // registry itself, so a module that is gone can still be unregistered.
    std::vector<std::wstring> interfaces;
    // Names are gathered first and deleted only after the key is closed, so deleting subkeys
    // cannot shift the indexes being enumerated.
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Interface", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        for (DWORD i = 0;; ++i) {
            wchar_t name[256];
            DWORD size = 256;
            // Enumeration stops at the first error. That error can be the normal end of the list,
            // or a name too long for the 256-character buffer.
            if (RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            const std::wstring sub = std::wstring(L"Interface\\") + name + L"\\TypeLib";
            // The libid is compared without case and the version exactly, so "1.0" does not match
            // "1.00".
            if (com_detail::EqualsNoCase(ReadString(sub, nullptr), libText) &&
                ReadString(sub, L"Version") == version)
                interfaces.push_back(name);
        }
        RegCloseKey(key);
    }
    HRESULT hr = S_OK;
    for (const auto& name : interfaces) {
        status = RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"Interface\\" + name).c_str());
        // Keys already gone are ignored. The first other failure is kept in hr, but deletion of
        // the remaining keys continues.
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && SUCCEEDED(hr))
            hr = FromStatus(status);
    }
    status = RegDeleteTreeW(HKEY_CLASSES_ROOT, (libKey + L"\\" + version).c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && SUCCEEDED(hr))
        hr = FromStatus(status);
    // The LIBID key goes with its last version.
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, libKey.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        wchar_t name[256];
        DWORD size = 256;
        // The LIBID key is removed only when no subkey is left. If this RegDeleteKeyW fails, that
        // does not affect the result.
        bool empty = RegEnumKeyExW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr) ==
                     ERROR_NO_MORE_ITEMS;
        RegCloseKey(key);
        if (empty) RegDeleteKeyW(HKEY_CLASSES_ROOT, libKey.c_str());
    }
    return hr;
}

HRESULT DispGetIDsOfNames(ITypeInfo* info, LPOLESTR* names, UINT count, DISPID* ids) {
    // Apart from the null check, this is a straight forward to the type info. DispInvoke below
    // works the same way.
    if (!info) return E_INVALIDARG;
    return info->GetIDsOfNames(names, count, ids);
}

HRESULT DispInvoke(void* instance, ITypeInfo* info, DISPID member, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* exception, UINT* argError) {
    if (!info) return E_INVALIDARG;
    return info->Invoke(instance, member, flags, params, result, exception, argError);
}

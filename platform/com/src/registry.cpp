/*
 * Implements the registry key and value calls over one tree that lives in a file, with
 * HKEY_CLASSES_ROOT as the only root. A handle is a heap HKEY__ that holds the key's path as a
 * list of names, not a pointer into a tree, and g_handles records which handles are open. Every
 * call turns the handle plus any subkey into a full path. To read, it loads a fresh copy of the
 * tree with com_detail::LoadRegistry; to change, it hands a lambda to com_detail::UpdateRegistry.
 * Because each call reloads the tree, a handle can outlive its key, which is why changes can
 * report ERROR_KEY_DELETED.
 */
#include <com/registry.h>

#include <cstring>
#include <cwchar>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "registry_store.h"

using com_detail::RegKey;

struct HKEY__ {
    // The names from the root down; a handle on A\B holds {"A", "B"}.
    std::vector<std::wstring> path;
};

namespace {

// Guards g_handles only; the tree itself is never shared in memory between calls.
std::mutex g_handlesMutex;
// Holds every handle returned by NewHandle and not yet closed. Resolve and RegCloseKey look a
// handle up here before using it, so a closed or unknown pointer is refused rather than
// dereferenced.
std::set<HKEY> g_handles;

bool IsRoot(HKEY key) { return key == HKEY_CLASSES_ROOT; }

// The full path of `key` followed by `subKey`; false for an unknown handle
// or a malformed path.
LONG Resolve(HKEY key, LPCWSTR subKey, std::vector<std::wstring>& path) {
    // The root is not in g_handles and has an empty path.
    if (IsRoot(key)) {
        path.clear();
    } else {
        std::lock_guard<std::mutex> lock(g_handlesMutex);
        if (!key || !g_handles.count(key)) return ERROR_INVALID_HANDLE;
        path = key->path;
    }
    // Splits on backslashes. A handle on {"X"} with "A\B" gives {"X", "A", "B"}. A doubled,
    // leading or trailing backslash leaves an empty name and fails. Names holding CR or LF are
    // refused because key paths are written unquoted, one per line, in the registry file.
    if (!subKey || !subKey[0]) return ERROR_SUCCESS;
    std::wstring text(subKey);
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(L'\\', start);
        std::wstring name = text.substr(start, end - start);
        if (name.empty() || name.find_first_of(L"\r\n") != std::wstring::npos)
            return ERROR_INVALID_NAME;
        path.push_back(name);
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

// Walks only the first `depth` names of `path`, so callers can check a prefix; it returns null as
// soon as one name is missing, and depth 0 gives &root.
RegKey* Find(RegKey& root, const std::vector<std::wstring>& path, std::size_t depth) {
    RegKey* key = &root;
    for (std::size_t i = 0; i < depth; ++i) {
        auto it = key->subkeys.find(path[i]);
        if (it == key->subkeys.end()) return nullptr;
        key = it->second.get();
    }
    return key;
}

RegKey* Find(RegKey& root, const std::vector<std::wstring>& path) {
    return Find(root, path, path.size());
}

// Registers the new handle under the lock; RegCloseKey is the only place that deletes it.
HKEY NewHandle(std::vector<std::wstring> path) {
    HKEY key = new HKEY__{std::move(path)};
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    g_handles.insert(key);
    return key;
}

// Reads the registry and finds an open key in it; `root` owns what `target`
// points into.
LONG ReadOpenKey(HKEY key, RegKey& root, RegKey** target) {
    // Resolving with no subkey only validates the handle and copies its path. The tree is loaded
    // afterwards, so a key removed by another writer shows up as ERROR_KEY_DELETED.
    std::vector<std::wstring> path;
    LONG status = Resolve(key, nullptr, path);
    if (status != ERROR_SUCCESS) return status;
    status = com_detail::LoadRegistry(root);
    if (status != ERROR_SUCCESS) return status;
    *target = Find(root, path);
    return *target ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

}  // namespace

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM, LPVOID,
                        PHKEY result, LPDWORD disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::vector<std::wstring> path;
    LONG status = Resolve(key, subKey, path);
    if (status != ERROR_SUCCESS) return status;
    // How many leading names of `path` belong to the handle's own key: 0 for the root, 2 for a
    // handle on A\B.
    const std::size_t baseDepth = IsRoot(key) ? 0 : key->path.size();
    bool created = false;
    status = com_detail::UpdateRegistry([&](RegKey& root, bool& changed) -> LONG {
        // A handle whose key was deleted meanwhile must not bring it back.
        if (!Find(root, path, baseDepth)) return ERROR_KEY_DELETED;
        RegKey* current = &root;
        // Creates each missing name in turn, so "A\B\C" under an empty root makes three keys. When
        // all of them already exist, `changed` stays false and the file is left untouched.
        for (const auto& name : path) {
            auto& slot = current->subkeys[name];
            if (!slot) {
                slot = std::make_unique<RegKey>();
                created = changed = true;
            }
            current = slot.get();
        }
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    // `created` was set inside the lambda, which has run by now; it is true if any key on the path
    // was new.
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(std::move(path));
    return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::vector<std::wstring> path;
    LONG status = Resolve(key, subKey, path);
    if (status != ERROR_SUCCESS) return status;
    // Reads without the writers' lock. Files are replaced by rename, so this sees either the whole
    // old file or the whole new one.
    RegKey root;
    status = com_detail::LoadRegistry(root);
    if (status != ERROR_SUCCESS) return status;
    if (!Find(root, path)) return ERROR_FILE_NOT_FOUND;
    *result = NewHandle(std::move(path));
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    // Closing the root succeeds and does nothing, since the root was never allocated.
    if (IsRoot(key)) return ERROR_SUCCESS;
    {
        std::lock_guard<std::mutex> lock(g_handlesMutex);
        // Erasing before deleting means a second close of the same handle fails with
        // ERROR_INVALID_HANDLE instead of freeing twice.
        if (!key || !g_handles.erase(key)) return ERROR_INVALID_HANDLE;
    }
    delete key;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
    if (type != REG_SZ) return ERROR_INVALID_PARAMETER;
    if (!data && size) return ERROR_INVALID_PARAMETER;
    std::vector<std::wstring> path;
    LONG status = Resolve(key, nullptr, path);
    if (status != ERROR_SUCCESS) return status;
    std::wstring value;
    if (data) {
        // `size` is in bytes and only whole wchar_t units are kept. The text is then cut at its
        // first L'\0', so a terminator counted in `size` is not stored; null data stores "".
        value.assign(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
        value = value.substr(0, value.find(L'\0'));
    }
    // A null name addresses the default value, which is stored under "".
    const std::wstring valueName = name ? name : L"";
    return com_detail::UpdateRegistry([&](RegKey& root, bool& changed) -> LONG {
        RegKey* target = Find(root, path);
        if (!target) return ERROR_KEY_DELETED;
        auto it = target->values.find(valueName);
        // Writing the same text again leaves `changed` false, so the file is not rewritten.
        if (it != target->values.end() && it->second == value) return ERROR_SUCCESS;
        target->values[valueName] = value;
        changed = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    if (data && !size) return ERROR_INVALID_PARAMETER;
    RegKey root;
    RegKey* target = nullptr;
    if (const LONG status = ReadOpenKey(key, root, &target); status != ERROR_SUCCESS) return status;
    auto it = target->values.find(name ? name : L"");
    if (it == target->values.end()) return ERROR_FILE_NOT_FOUND;
    // Counts bytes including the terminator: "abc" needs 4 * sizeof(wchar_t).
    const DWORD needed = static_cast<DWORD>((it->second.size() + 1) * sizeof(wchar_t));
    if (type) *type = REG_SZ;
    // With no buffer the call only reports the size, if the caller asked for it.
    if (!data) {
        if (size) *size = needed;
        return ERROR_SUCCESS;
    }
    // The buffer is too small: report the needed size and copy nothing.
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, it->second.c_str(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name) {
    std::vector<std::wstring> path;
    LONG status = Resolve(key, nullptr, path);
    if (status != ERROR_SUCCESS) return status;
    const std::wstring valueName = name ? name : L"";
    return com_detail::UpdateRegistry([&](RegKey& root, bool& changed) -> LONG {
        RegKey* target = Find(root, path);
        if (!target) return ERROR_KEY_DELETED;
        // A missing value fails with ERROR_FILE_NOT_FOUND and leaves the file as it was.
        if (!target->values.erase(valueName)) return ERROR_FILE_NOT_FOUND;
        changed = true;
        return ERROR_SUCCESS;
    });
}

namespace {

LSTATUS DeleteKey(HKEY key, LPCWSTR subKey, bool withSubkeys) {
    std::vector<std::wstring> path;
    LONG status = Resolve(key, subKey, path);
    if (status != ERROR_SUCCESS) return status;
    return com_detail::UpdateRegistry([&](RegKey& root, bool& changed) -> LONG {
        if (path.empty()) {
            if (!withSubkeys) return ERROR_ACCESS_DENIED;  // the root itself
            changed = !root.subkeys.empty();
            root.subkeys.clear();
            return ERROR_SUCCESS;
        }
        // The parent must exist; a name missing anywhere along the path gives
        // ERROR_FILE_NOT_FOUND, not ERROR_KEY_DELETED.
        RegKey* parent = Find(root, path, path.size() - 1);
        if (!parent) return ERROR_FILE_NOT_FOUND;
        auto it = parent->subkeys.find(path.back());
        if (it == parent->subkeys.end()) return ERROR_FILE_NOT_FOUND;
        // Without withSubkeys only a key with no subkeys may go, and its values go with it.
        // Erasing the map entry frees the whole subtree.
        if (!withSubkeys && !it->second->subkeys.empty()) return ERROR_ACCESS_DENIED;
        parent->subkeys.erase(it);
        changed = true;
        return ERROR_SUCCESS;
    });
}

}  // namespace

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    // An empty subkey would name the handle's own key, which RegDeleteKeyW refuses.
    if (!subKey || !subKey[0]) return ERROR_INVALID_PARAMETER;
    return DeleteKey(key, subKey, false);
}

LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey) {
    if (subKey && subKey[0]) return DeleteKey(key, subKey, true);
    // No subkey: empty the key but keep it.
    std::vector<std::wstring> path;
    LONG status = Resolve(key, nullptr, path);
    if (status != ERROR_SUCCESS) return status;
    return com_detail::UpdateRegistry([&](RegKey& root, bool& changed) -> LONG {
        RegKey* target = Find(root, path);
        if (!target) return ERROR_KEY_DELETED;
        changed = !target->subkeys.empty() || !target->values.empty();
        target->subkeys.clear();
        target->values.clear();
        return ERROR_SUCCESS;
    });
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD, LPWSTR,
                      LPDWORD, void*) {
    if (!name || !nameSize) return ERROR_INVALID_PARAMETER;
    RegKey root;
    RegKey* target = nullptr;
    if (const LONG status = ReadOpenKey(key, root, &target); status != ERROR_SUCCESS) return status;
    // `index` counts in the subkey map's order over a tree reloaded for this call, so a change by
    // another writer between calls can shift the entries.
    if (index >= target->subkeys.size()) return ERROR_NO_MORE_ITEMS;
    auto it = target->subkeys.begin();
    std::advance(it, index);
    // *nameSize counts wide characters including the terminator. With "abc" and *nameSize 3 the
    // call fails with ERROR_MORE_DATA and sets 4. With 4 it copies "abc" plus L'\0' and sets 3,
    // the length without the terminator.
    if (*nameSize <= it->first.size()) {
        *nameSize = static_cast<DWORD>(it->first.size() + 1);
        return ERROR_MORE_DATA;
    }
    std::wmemcpy(name, it->first.c_str(), it->first.size() + 1);
    *nameSize = static_cast<DWORD>(it->first.size());
    return ERROR_SUCCESS;
}

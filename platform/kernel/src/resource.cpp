/*
 * Keeps an in-process table of resources that registration objects add when constructed and remove
 * when destroyed, and answers the platform's resource lookup calls from it. Each entry is tagged
 * with the base of the module holding its registration object, so FindResourceW searches only the
 * given module's resources. An HRSRC is the entry's own address and LoadResource returns the
 * registered data pointer, so both stay usable only while the registration lives.
 */
#include <kernel/error.h>
#include <kernel/resource.h>
#include <kernel/resource_registry.h>
#include <kernel/utf8.h>

#include <cwctype>
#include <list>
#include <mutex>
#include <string>

#include "module_map.h"

namespace {

// owner identifies the registration that added the entry, so that registration's destructor
// removes exactly its own entries.
struct Entry {
    std::uintptr_t module;
    netdiag::ResourceId type;
    netdiag::ResourceId name;
    const unsigned char* data;
    unsigned long size;
    const netdiag::ResourceRegistration* owner;
};

struct ResourceTable {
    std::mutex lock;
    std::list<Entry> entries;  // stable addresses: an HRSRC points at its entry
};

ResourceTable& Resources() {
    static ResourceTable* table = new ResourceTable;
    return *table;
}

// Compares character by character after towlower. Both strings must end together, so a prefix does
// not match.
bool SameText(const std::wstring& a, const wchar_t* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    return i == a.size() && !b[i];
}

// An integer id matches only a numeric ResourceId, and a string matches only a text one. For
// example, MAKEINTRESOURCEW(7) matches number 7 with empty text.
bool Matches(const netdiag::ResourceId& id, LPCWSTR wanted) {
    if (IS_INTRESOURCE(wanted))
        return id.text.empty() &&
               id.number == static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(wanted));
    // "#132" names the number 132, as on the platform.
    if (wanted[0] == L'#')
        return id.text.empty() && id.number == std::wcstoul(wanted + 1, nullptr, 10);
    return !id.text.empty() && SameText(id.text, wanted);
}

// A null module means the executable.
std::uintptr_t ModuleKey(HMODULE module) {
    auto key = reinterpret_cast<std::uintptr_t>(module);
    return key ? key : kernel_detail::ExecutableBase();
}

}  // namespace

namespace netdiag {

ResourceRegistration::ResourceRegistration(ResourceId type, ResourceId name,
                                           const unsigned char* data, unsigned long size) {
    auto& table = Resources();
    std::lock_guard guard(table.lock);
    // ModuleBaseOf(this) files the entry under the module whose image holds this object. For a
    // static registration, that is the module defining it.
    table.entries.push_back(
        {kernel_detail::ModuleBaseOf(this), std::move(type), std::move(name), data, size, this});
}

ResourceRegistration::~ResourceRegistration() {
    auto& table = Resources();
    std::lock_guard guard(table.lock);
    table.entries.remove_if([this](const Entry& e) { return e.owner == this; });
}

}  // namespace netdiag

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    if (!name || !type) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::uintptr_t key = ModuleKey(module);
    auto& table = Resources();
    std::lock_guard guard(table.lock);
    bool type_seen = false;
    for (auto& entry : table.entries) {
        if (entry.module != key || !Matches(entry.type, type)) continue;
        type_seen = true;
        // The first match in registration order wins.
        if (Matches(entry.name, name)) return reinterpret_cast<HRSRC>(&entry);
    }
    // The error tells whether the module had any resource of the requested type at all.
    SetLastError(type_seen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
    if (!resource) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<DWORD>(reinterpret_cast<const Entry*>(resource)->size);
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    if (!resource) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return const_cast<unsigned char*>(reinterpret_cast<const Entry*>(resource)->data);
}

// Resource data is already in memory, so locking returns the pointer unchanged.
LPVOID LockResource(HGLOBAL data) { return data; }

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int max) {
    if (!buffer || max <= 0) return 0;
    buffer[0] = L'\0';
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(id), RT_STRING);
    if (!found) return 0;
    const auto* entry = reinterpret_cast<const Entry*>(found);
    // String resources are stored as UTF-8 bytes. Trailing CR and LF are stripped before the
    // conversion to wide characters.
    std::string utf8(reinterpret_cast<const char*>(entry->data), entry->size);
    while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r')) utf8.pop_back();
    const std::wstring text = utf8::ToWide(utf8);
    // Keeps at most max - 1 characters: "Hello" with max 4 gives "Hel" and returns 3. The count
    // never includes the terminator.
    const int count =
        static_cast<int>(text.size() < static_cast<std::size_t>(max) ? text.size() : max - 1);
    text.copy(buffer, static_cast<std::size_t>(count));
    buffer[count] = L'\0';
    return count;
}

// The classes root of the registry (HKEY_CLASSES_ROOT only), kept in one
// file per user: $XDG_DATA_HOME/netdiag/classes-root.reg (else
// ~/.local/share/...). Every change locks the file, reads it and replaces it
// atomically, so readers see the old or the new file and never a half.
// Only string values (REG_SZ). Names compare without regard to case.
#pragma once

#include <kernel/error.h>
#include <kernel/types.h>

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using LSTATUS = LONG;
using REGSAM = DWORD;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u)))

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr DWORD ERROR_MORE_DATA = 234;
// The registry file exists but does not parse; it is left untouched.
constexpr DWORD ERROR_BADDB = 1009;
constexpr DWORD ERROR_CANTOPEN = 1011;
constexpr DWORD ERROR_CANTREAD = 1012;
constexpr DWORD ERROR_CANTWRITE = 1013;
constexpr DWORD ERROR_KEY_DELETED = 1018;

// Creates every missing key on the path; `disposition` may be null.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                        REGSAM access, LPVOID security, PHKEY result, LPDWORD disposition);
// ERROR_FILE_NOT_FOUND when the key does not exist. A null or empty subKey
// opens the key itself again.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
LSTATUS RegCloseKey(HKEY key);
// Null or empty name: the key's default value. REG_SZ only; `size` in
// bytes including the terminating zero.
LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD size);
// `data` null asks for the size. ERROR_MORE_DATA (with the size needed in
// *size) when the buffer is too small; ERROR_FILE_NOT_FOUND when the value
// is not set.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD size);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name);
// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some).
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);
// Deletes the key with all its subkeys; a null subKey deletes the key's
// values and subkeys but keeps the key.
LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey);
// Subkey names in the order of the file (sorted); ERROR_NO_MORE_ITEMS past
// the last. `nameSize` in characters, in: buffer size, out: length.
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved,
                      LPWSTR keyClass, LPDWORD classSize, void* lastWrite);

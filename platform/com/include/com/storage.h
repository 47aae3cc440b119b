// Structured storage, the least that POST bodies held in a storage need: a
// storage of named streams and sub-storages, copied into a new compound file
// on a byte array in memory, committed, and its bytes read back. The file
// format is our own; it round-trips through this layer only.
#pragma once

#include <com/stgmedium.h>
#include <com/stream.h>

inline constexpr IID IID_ILockBytes = {0x0000000A, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IStorage = {0x0000000B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

constexpr HRESULT STG_E_FILENOTFOUND = static_cast<HRESULT>(0x80030002u);
constexpr HRESULT STG_E_FILEALREADYEXISTS = static_cast<HRESULT>(0x80030050u);
constexpr HRESULT STG_E_INVALIDHEADER = static_cast<HRESULT>(0x800300FBu);
constexpr HRESULT STG_E_INVALIDNAME = static_cast<HRESULT>(0x800300FCu);

constexpr DWORD STGC_DEFAULT = 0;

// Names left out of IStorage::CopyTo; null for none.
using SNB = LPOLESTR*;

// A byte array that a compound file lives on.
struct ILockBytes : IUnknown {
    // S_OK; *read may be short at the end of the array.
    virtual HRESULT ReadAt(ULARGE_INTEGER offset, void* buffer, ULONG size, ULONG* read) = 0;
    // Grows the array as needed.
    virtual HRESULT WriteAt(ULARGE_INTEGER offset, const void* buffer, ULONG size,
                            ULONG* written) = 0;
    virtual HRESULT Flush() = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER size) = 0;
    // cbSize is the array's size; type STGTY_LOCKBYTES.
    virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
};

// A folder of named elements: streams and storages.
struct IStorage : IUnknown {
    // STGM_CREATE replaces an element of that name; without it an existing
    // name gives STG_E_FILEALREADYEXISTS.
    virtual HRESULT CreateStream(LPCWSTR name, DWORD mode, DWORD reserved1, DWORD reserved2,
                                 IStream** stream) = 0;
    // A stream of its own over the element's bytes, at position 0.
    virtual HRESULT OpenStream(LPCWSTR name, void* reserved1, DWORD mode, DWORD reserved2,
                               IStream** stream) = 0;
    virtual HRESULT CreateStorage(LPCWSTR name, DWORD mode, DWORD reserved1, DWORD reserved2,
                                  IStorage** storage) = 0;
    virtual HRESULT OpenStorage(LPCWSTR name, IStorage* priority, DWORD mode, SNB exclude,
                                DWORD reserved, IStorage** storage) = 0;
    // Copies every element (but those named in `exclude`) into `target`,
    // replacing elements of the same name; sub-storages are copied whole.
    // Interface exclusions are not supported (pass 0 and null).
    virtual HRESULT CopyTo(DWORD excludeIidCount, const IID* excludeIids, SNB exclude,
                           IStorage* target) = 0;
    // A root storage on a byte array writes itself to it; a sub-storage
    // commits with its root.
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT DestroyElement(LPCWSTR name) = 0;
    // Names are handed out in order of creation.
    virtual HRESULT EnumNames(ULONG index, LPOLESTR* name, DWORD* type) = 0;
    virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
};

// A byte array over `mem` (null: a new empty block), freed with the last
// reference when `deleteOnRelease`.
HRESULT CreateILockBytesOnHGlobal(HGLOBAL mem, BOOL deleteOnRelease, ILockBytes** bytes);
// The block under an array made by CreateILockBytesOnHGlobal. The block may
// be longer than the array: ILockBytes::Stat gives the array's size.
HRESULT GetHGlobalFromILockBytes(ILockBytes* bytes, HGLOBAL* mem);
// A new, empty compound file on `bytes` (mode needs STGM_CREATE when the
// array is not empty; STGM_READWRITE). Written to the array by Commit.
HRESULT StgCreateDocfileOnILockBytes(ILockBytes* bytes, DWORD mode, DWORD reserved,
                                     IStorage** storage);
// The compound file that `bytes` holds; STG_E_INVALIDHEADER when it holds
// none of ours or a damaged one.
HRESULT StgOpenStorageOnILockBytes(ILockBytes* bytes, IStorage* priority, DWORD mode, SNB exclude,
                                   DWORD reserved, IStorage** storage);

// Storage media: how a block of data (a POST body, a downloaded body) is
// handed between objects.
#pragma once

#include <com/stream.h>

constexpr DWORD TYMED_NULL = 0;
constexpr DWORD TYMED_HGLOBAL = 1;
constexpr DWORD TYMED_FILE = 2;
constexpr DWORD TYMED_ISTREAM = 4;
constexpr DWORD TYMED_ISTORAGE = 8;

struct IStorage;  // the structured-storage layer declares it

struct STGMEDIUM {
    DWORD tymed;  // TYMED_*: which member of the union is meant
    union {
        HGLOBAL hGlobal;
        LPOLESTR lpszFileName;
        IStream* pstm;
        IStorage* pstg;
    };
    // When set, releasing the medium only releases this object, which owns the
    // data; otherwise the medium's own data is freed.
    IUnknown* pUnkForRelease;
};

// Frees the medium's data (GlobalFree, CoTaskMemFree of the file name,
// Release of the stream or storage) or, when pUnkForRelease is set, only
// releases that. Leaves the medium TYMED_NULL. Null is ignored.
void ReleaseStgMedium(STGMEDIUM* medium);

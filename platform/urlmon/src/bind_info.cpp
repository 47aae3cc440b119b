// Copying and releasing BINDINFO records, member by member within the size
// the caller declared.
#include <com/task_memory.h>
#include <kernel/global_memory.h>
#include <urlmon/types.h>

#include <cstddef>
#include <cstring>
#include <cwchar>

namespace {

// True when the member [offset, offset+size) lies wholly inside cbSize.
bool Fits(const BINDINFO* info, std::size_t offset, std::size_t size) {
    // A member counts only when its last byte is inside the declared size: a 4-byte member at
    // offset 8 fits when cbSize is 12 or more, and not at 11.
    return offset + size <= info->cbSize;
}
// The offset and size come from BINDINFO's own layout, so each check follows the record as
// compiled.
#define FITS(info, member) Fits(info, offsetof(BINDINFO, member), sizeof(BINDINFO::member))

LPWSTR CopyText(LPCWSTR text) {
    if (!text) return nullptr;
    // Counts the terminator too: "ab" needs (2 + 1) * sizeof(wchar_t) bytes.
    std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (copy) std::memcpy(copy, text, bytes);
    return copy;
}

// A medium of its own for the target: shared data with a reference where the
// source has an owner object or a stream, a copied block otherwise.
HRESULT CopyMedium(const STGMEDIUM& source, STGMEDIUM* target) {
    *target = STGMEDIUM{};
    // Starting from an empty medium means an early return, such as the failed allocation below,
    // leaves the target holding nothing to release.
    target->tymed = TYMED_NULL;
    switch (source.tymed) {
        case TYMED_NULL:
            return S_OK;
        case TYMED_HGLOBAL:
            // With an owner object the target shares the same block and takes its own reference on
            // the owner, so releasing either medium goes through that owner.
            if (source.pUnkForRelease) {
                *target = source;
                source.pUnkForRelease->AddRef();
                return S_OK;
            } else {
                SIZE_T size = GlobalSize(source.hGlobal);
                HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
                if (!copy) return E_OUTOFMEMORY;
                const void* from = source.hGlobal ? GlobalLock(source.hGlobal) : nullptr;
                void* to = GlobalLock(copy);
                // Data is copied only when the source could be locked and has a nonzero size;
                // otherwise the new block is left as allocated.
                if (from && size) std::memcpy(to, from, size);
                if (from) GlobalUnlock(source.hGlobal);
                GlobalUnlock(copy);
                target->tymed = TYMED_HGLOBAL;
                target->hGlobal = copy;
                return S_OK;
            }
        case TYMED_ISTREAM:
        case TYMED_ISTORAGE:
            *target = source;
            // Both the stream or storage pointer and any owner get a reference, matching what
            // releasing the target's medium gives back.
            if (source.pstm) reinterpret_cast<IUnknown*>(source.pstm)->AddRef();
            if (source.pUnkForRelease) source.pUnkForRelease->AddRef();
            return S_OK;
        case TYMED_FILE:
            target->tymed = TYMED_FILE;
            target->lpszFileName = CopyText(source.lpszFileName);
            if (source.lpszFileName && !target->lpszFileName) return E_OUTOFMEMORY;
            return S_OK;
        // Any other medium type is refused, and the target stays empty.
        default:
            return E_INVALIDARG;
    }
}

}  // namespace

void ReleaseBindInfo(BINDINFO* info) {
    if (!info) return;
    // Members past cbSize belong to a shorter record, so they are neither read nor cleared.
    if (FITS(info, szExtraInfo)) {
        CoTaskMemFree(info->szExtraInfo);
        info->szExtraInfo = nullptr;
    }
    if (FITS(info, stgmedData)) ReleaseStgMedium(&info->stgmedData);
    if (FITS(info, szCustomVerb)) {
        CoTaskMemFree(info->szCustomVerb);
        info->szCustomVerb = nullptr;
    }
    if (FITS(info, pUnk) && info->pUnk) {
        info->pUnk->Release();
        info->pUnk = nullptr;
    }
}

HRESULT CopyBindInfo(const BINDINFO& source, BINDINFO* target) {
    // The declared size must at least cover cbSize itself.
    if (!target || target->cbSize < sizeof(ULONG)) return E_INVALIDARG;
    if (FITS(target, szExtraInfo)) target->szExtraInfo = CopyText(source.szExtraInfo);
    if (FITS(target, stgmedData)) {
        HRESULT hr = CopyMedium(source.stgmedData, &target->stgmedData);
        // Members copied before this failure stay in the target.
        if (FAILED(hr)) return hr;
    }
    if (FITS(target, grfBindInfoF)) target->grfBindInfoF = source.grfBindInfoF;
    if (FITS(target, dwBindVerb)) target->dwBindVerb = source.dwBindVerb;
    if (FITS(target, szCustomVerb)) target->szCustomVerb = CopyText(source.szCustomVerb);
    if (FITS(target, cbstgmedData)) target->cbstgmedData = source.cbstgmedData;
    if (FITS(target, dwOptions)) target->dwOptions = source.dwOptions;
    if (FITS(target, dwOptionsFlags)) target->dwOptionsFlags = source.dwOptionsFlags;
    if (FITS(target, dwCodePage)) target->dwCodePage = source.dwCodePage;
    if (FITS(target, securityAttributes)) target->securityAttributes = source.securityAttributes;
    if (FITS(target, iid)) target->iid = source.iid;
    // The target takes a reference of its own, which ReleaseBindInfo gives back.
    if (FITS(target, pUnk)) {
        target->pUnk = source.pUnk;
        if (target->pUnk) target->pUnk->AddRef();
    }
    if (FITS(target, dwReserved)) target->dwReserved = source.dwReserved;
    return S_OK;
}

// Callers that declare the record's size as 0x54 still get verb, body and
// code page.
static_assert(offsetof(BINDINFO, dwCodePage) + sizeof(DWORD) <= 0x54);

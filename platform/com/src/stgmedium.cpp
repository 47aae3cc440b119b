/*
 * Frees what a STGMEDIUM holds according to its tymed, unless pUnkForRelease is set, in which case
 * only that object is released. The medium is then reset to TYMED_NULL with null pointers, so a
 * second call frees nothing.
 */
#include <com/stgmedium.h>
#include <com/task_memory.h>
#include <kernel/global_memory.h>

void ReleaseStgMedium(STGMEDIUM* medium) {
    if (!medium) return;
    if (medium->pUnkForRelease) {
        medium->pUnkForRelease->Release();
    } else {
        switch (medium->tymed) {
            case TYMED_HGLOBAL:
                GlobalFree(medium->hGlobal);
                break;
            case TYMED_FILE:
                CoTaskMemFree(medium->lpszFileName);
                break;
            case TYMED_ISTREAM:
                if (medium->pstm) medium->pstm->Release();
                break;
            case TYMED_ISTORAGE:
                // IStorage derives from IUnknown; its declaration lives in
                // the storage layer, so release through the base.
                if (medium->pstg) reinterpret_cast<IUnknown*>(medium->pstg)->Release();
                break;
            default:
                break;
        }
    }
    medium->tymed = TYMED_NULL;
    medium->hGlobal = nullptr;
    medium->pUnkForRelease = nullptr;
}

/*
 * Implements a minimal SAFEARRAY: only one-dimensional arrays of VT_UI1 bytes, each backed by a
 * calloc block. cLocks counts SafeArrayAccessData calls not yet matched by SafeArrayUnaccessData,
 * and SafeArrayDestroy refuses to run while that count is non-zero.
 */
#include <com/safearray.h>
#include <com/variant.h>

#include <cstdlib>
#include <new>

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds) {
    if (vt != VT_UI1 || dims != 1 || !bounds) return nullptr;
    auto* array = new (std::nothrow) SAFEARRAY{};
    if (!array) return nullptr;
    array->cDims = 1;
    array->cbElements = 1;
    array->rgsabound[0] = bounds[0];
    // calloc(0) may give null; keep a real block so AccessData always works.
    array->pvData = std::calloc(bounds[0].cElements ? bounds[0].cElements : 1, 1);
    if (!array->pvData) {
        delete array;
        return nullptr;
    }
    return array;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
    // SAFEARRAYBOUND takes the element count first, then the lower bound.
    SAFEARRAYBOUND bound{elements, lowerBound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
    if (!array || !data) return E_INVALIDARG;
    ++array->cLocks;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
    if (!array) return E_INVALIDARG;
    // An unaccess with no matching access is refused rather than letting the count wrap below
    // zero.
    if (array->cLocks == 0) return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    if (!array) return S_OK;
    if (array->cLocks) return DISP_E_ARRAYISLOCKED;
    std::free(array->pvData);
    delete array;
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) { return array ? array->cDims : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound) {
    if (!array || !bound) return E_INVALIDARG;
    if (dim != 1) return DISP_E_BADINDEX;
    *bound = array->rgsabound[0].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound) {
    if (!array || !bound) return E_INVALIDARG;
    if (dim != 1) return DISP_E_BADINDEX;
    *bound = static_cast<LONG>(array->rgsabound[0].lLbound +
                               static_cast<LONGLONG>(array->rgsabound[0].cElements) - 1);
    return S_OK;
}

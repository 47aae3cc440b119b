/*
 * Initializes, clears and copies VARIANTs. Clear frees whatever the variant owns according to its
 * type tag, then resets it to empty. Copy clears the target first, then duplicates strings and
 * arrays and adds a reference to interfaces, so that both variants own their contents.
 */
#include <com/dispatch.h>
#include <com/variant.h>

#include <cstring>

void VariantInit(VARIANT* value) {
    if (!value) return;
    std::memset(value, 0, sizeof *value);
    value->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* value) {
    if (!value) return E_INVALIDARG;
    // By-reference variants own nothing, so only the tag and storage are reset.
    if (!(value->vt & VT_BYREF)) {
        if (value->vt & VT_ARRAY) {
            HRESULT hr = SafeArrayDestroy(value->parray);
            // If the array cannot be destroyed, the variant is left untouched and the error is
            // returned.
            if (FAILED(hr)) return hr;
        } else {
            switch (value->vt) {
                case VT_BSTR:
                    SysFreeString(value->bstrVal);
                    break;
                case VT_UNKNOWN:
                case VT_DISPATCH:
                    if (value->punkVal) value->punkVal->Release();
                    break;
                default:
                    break;
            }
        }
    }
    VariantInit(value);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* target, const VARIANT* source) {
    if (!target || !source) return E_INVALIDARG;
    // Copying onto itself returns early. Clearing the target would otherwise free the source's
    // data before it could be copied.
    if (target == source) return S_OK;
    HRESULT hr = VariantClear(target);
    if (FAILED(hr)) return hr;
    VARIANT copy = *source;
    if (!(source->vt & VT_BYREF)) {
        if (source->vt & VT_ARRAY) {
            SAFEARRAY* from = source->parray;
            if (from) {
                copy.parray = SafeArrayCreateVector(VT_UI1, from->rgsabound[0].lLbound,
                                                    from->rgsabound[0].cElements);
                // The target was already cleared, so a failed allocation leaves it empty rather
                // than half-copied.
                if (!copy.parray) return E_OUTOFMEMORY;
                std::memcpy(copy.parray->pvData, from->pvData, from->rgsabound[0].cElements);
            }
        } else if (source->vt == VT_BSTR && source->bstrVal) {
            copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
            if (!copy.bstrVal) return E_OUTOFMEMORY;
        } else if ((source->vt == VT_UNKNOWN || source->vt == VT_DISPATCH) && source->punkVal) {
            source->punkVal->AddRef();
        }
    }
    *target = copy;
    return S_OK;
}

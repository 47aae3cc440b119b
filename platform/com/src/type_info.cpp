/*
 * Implements ITypeInfo over one TypeDescription from a CTypeLib's parsed description, holding a
 * reference on the library so that description stays alive and FUNCDESCs can be handed out
 * straight from it. Name, id and documentation lookups scan the members linearly. Invoke matches
 * the member by id and invocation kind, converts DISPPARAMS into pointer-sized words in declared
 * order, and calls the object's vtable slot directly, turning an optional retval into the result
 * VARIANT.
 */
#include <cstdint>
#include <vector>

#include "type_objects.h"
#include "utf8.h"

namespace com_detail {

// type_ refers into the library's description; the AddRef here, balanced in the destructor, keeps
// it alive.
CTypeInfo::CTypeInfo(CTypeLib* lib, UINT index)
    : lib_(lib), index_(index), type_(*lib->Description().types[index]) {
    lib_->AddRef();
}

CTypeInfo::~CTypeInfo() { lib_->Release(); }

HRESULT CTypeInfo::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ITypeInfo) {
        *object = static_cast<ITypeInfo*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CTypeInfo::AddRef() { return ++refs_; }

ULONG CTypeInfo::Release() {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT CTypeInfo::GetTypeAttr(TYPEATTR** attr) {
    if (!attr) return E_INVALIDARG;
    // Each call allocates a new TYPEATTR, which must go back through ReleaseTypeAttr to be
    // deleted.
    const auto& lib = lib_->Description();
    *attr = new TYPEATTR{type_.guid,
                         type_.kind,
                         static_cast<WORD>(type_.funcs.size()),
                         static_cast<WORD>(type_.implemented.size()),
                         type_.flags,
                         lib.major,
                         lib.minor};
    return S_OK;
}

void CTypeInfo::ReleaseTypeAttr(TYPEATTR* attr) { delete attr; }

HRESULT CTypeInfo::GetFuncDesc(UINT index, FUNCDESC** desc) {
    if (!desc) return E_INVALIDARG;
    *desc = nullptr;
    if (index >= type_.funcs.size()) return TYPE_E_ELEMENTNOTFOUND;
    // The descriptions live as long as the library; nothing to free.
    *desc = const_cast<FUNCDESC*>(&type_.funcs[index]->desc);
    return S_OK;
}

void CTypeInfo::ReleaseFuncDesc(FUNCDESC*) {}

// Matching both id and kind separates the two halves of a property, which share one id, as propget
// 1 and propput 1 do.
const FuncDescription* CTypeInfo::FindMember(MEMBERID member, INVOKEKIND kind) const {
    for (const auto& func : type_.funcs)
        if (func->id == member && func->kind == kind) return func.get();
    return nullptr;
}

// Takes the first member with that id, so for a property the half written first supplies the
// names. The member name comes first, then each named parameter; unnamed ones are skipped, not
// left as gaps. Output stops at max, and each BSTR is the caller's to free.
HRESULT CTypeInfo::GetNames(MEMBERID member, BSTR* names, UINT max, UINT* count) {
    if (!names || !count) return E_INVALIDARG;
    *count = 0;
    for (const auto& func : type_.funcs) {
        if (func->id != member) continue;
        std::vector<const std::wstring*> all{&func->name};
        for (const auto& param : func->params)
            if (!param.name.empty()) all.push_back(&param.name);
        for (const auto* name : all) {
            if (*count >= max) break;
            names[(*count)++] = SysAllocString(name->c_str());
        }
        return S_OK;
    }
    return TYPE_E_ELEMENTNOTFOUND;
}

// Names match case-insensitively; names[0] picks the first member of that name and the rest map to
// zero-based parameter indexes, so for method 2 Do (BSTR text, in out VARIANT_BOOL* done) the
// names Do and done give 2 and 1. If two parameters share a name, the later index wins, and an
// unknown name stays MEMBERID_NIL while the rest still resolve.
HRESULT CTypeInfo::GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i) ids[i] = MEMBERID_NIL;
    if (!names[0]) return DISP_E_UNKNOWNNAME;
    const FuncDescription* found = nullptr;
    for (const auto& func : type_.funcs) {
        if (EqualsNoCase(func->name, names[0])) {
            found = func.get();
            break;
        }
    }
    if (!found) return DISP_E_UNKNOWNNAME;
    ids[0] = found->id;
    HRESULT hr = S_OK;
    for (UINT i = 1; i < count; ++i) {
        for (std::size_t p = 0; p < found->params.size(); ++p)
            if (names[i] && EqualsNoCase(found->params[p].name, names[i]))
                ids[i] = static_cast<MEMBERID>(p);
        if (ids[i] == MEMBERID_NIL) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT CTypeInfo::GetDocumentation(MEMBERID member, BSTR* name, BSTR* doc, DWORD* helpContext,
                                    BSTR* helpFile) {
    const std::wstring* itemName = nullptr;
    const std::wstring* help = nullptr;
    // MEMBERID_NIL asks about the type itself; otherwise the first member with the id answers,
    // whatever its kind.
    if (member == MEMBERID_NIL) {
        itemName = &type_.name;
        help = &type_.help;
    } else {
        for (const auto& func : type_.funcs) {
            if (func->id == member) {
                itemName = &func->name;
                help = &func->help;
                break;
            }
        }
        if (!itemName) return TYPE_E_ELEMENTNOTFOUND;
    }
    if (name) *name = SysAllocString(itemName->c_str());
    if (doc) *doc = SysAllocString(help->c_str());
    // There is no help file or context, and doc is allocated even for an empty help string.
    if (helpContext) *helpContext = 0;
    if (helpFile) *helpFile = nullptr;
    return S_OK;
}

HRESULT CTypeInfo::GetContainingTypeLib(ITypeLib** lib, UINT* index) {
    if (!lib) return E_INVALIDARG;
    lib_->AddRef();
    *lib = lib_;
    if (index) *index = index_;
    return S_OK;
}

namespace {

// Every argument travels in one integer register or stack slot, as the
// calling convention passes integers and pointers alike.
using Word = std::uintptr_t;

// offset is in bytes, as the parser stores it, and is turned into an index: 72 on a 64-bit build
// is slot 9. The object pointer goes first, then each word, with the function pointer cast to the
// arity matching args.size(), up to six.
HRESULT CallSlot(void* instance, SHORT offset, const std::vector<Word>& args) {
    void** vtable = *static_cast<void***>(instance);
    void* fn = vtable[offset / static_cast<SHORT>(sizeof(void*))];
    const Word* a = args.data();
    switch (args.size()) {
        case 0:
            return reinterpret_cast<HRESULT (*)(void*)>(fn)(instance);
        case 1:
            return reinterpret_cast<HRESULT (*)(void*, Word)>(fn)(instance, a[0]);
        case 2:
            return reinterpret_cast<HRESULT (*)(void*, Word, Word)>(fn)(instance, a[0], a[1]);
        case 3:
            return reinterpret_cast<HRESULT (*)(void*, Word, Word, Word)>(fn)(instance, a[0], a[1],
                                                                              a[2]);
        case 4:
            return reinterpret_cast<HRESULT (*)(void*, Word, Word, Word, Word)>(fn)(
                instance, a[0], a[1], a[2], a[3]);
        case 5:
            return reinterpret_cast<HRESULT (*)(void*, Word, Word, Word, Word, Word)>(fn)(
                instance, a[0], a[1], a[2], a[3], a[4]);
        case 6:
            return reinterpret_cast<HRESULT (*)(void*, Word, Word, Word, Word, Word, Word)>(fn)(
                instance, a[0], a[1], a[2], a[3], a[4], a[5]);
        default:
            return DISP_E_BADPARAMCOUNT;
    }
}

// An argument given by value, converted to the declared type.
HRESULT ConvertIn(const VARIANT& arg, VARTYPE want, Word& out) {
    const VARIANT* v = &arg;
    // One level of VT_BYREF | VT_VARIANT is looked through to the variant it points at.
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
    VARTYPE have = v->vt;
    // Collects any integer-like source into a LONGLONG; a null VT_BYREF | VT_I4 pointer counts as
    // a mismatch.
    auto integer = [&](LONGLONG& value) {
        switch (have) {
            case VT_I4:
            case VT_INT:
                value = v->lVal;
                return true;
            case VT_UI4:
                value = v->ulVal;
                return true;
            case VT_I2:
            case VT_BOOL:
                value = v->boolVal;
                return true;
            case VT_UI1:
                value = static_cast<BYTE>(v->lVal & 0xFF);
                return true;
            case VT_BYREF | VT_I4:
                value = v->plVal ? *v->plVal : 0;
                return v->plVal != nullptr;
            default:
                return false;
        }
    };
    LONGLONG value = 0;
    switch (want) {
        case VT_I4:
            if (!integer(value)) return DISP_E_TYPEMISMATCH;
            // Truncated to 32 bits, then sign-extended to the word, so -1 fills every bit of the
            // register.
            out = static_cast<Word>(static_cast<std::intptr_t>(static_cast<LONG>(value)));
            return S_OK;
        case VT_UI4:
            if (!integer(value)) return DISP_E_TYPEMISMATCH;
            out = static_cast<ULONG>(value);
            return S_OK;
        case VT_BOOL:
            if (!integer(value)) return DISP_E_TYPEMISMATCH;
            out =
                static_cast<Word>(static_cast<std::intptr_t>(value ? VARIANT_TRUE : VARIANT_FALSE));
            return S_OK;
        case VT_BSTR:
            // The caller's BSTR is passed without copying, and VT_EMPTY passes a null string.
            if (have == VT_BSTR) {
                out = reinterpret_cast<Word>(v->bstrVal);
            } else if (have == VT_EMPTY) {
                out = 0;
            } else {
                return DISP_E_TYPEMISMATCH;
            }
            return S_OK;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            // An IDispatch argument also satisfies an IUnknown parameter, but not the reverse;
            // VT_EMPTY passes null, and no reference is added for the call.
            if (have == VT_EMPTY ||
                (have == VT_DISPATCH && (want == VT_DISPATCH || want == VT_UNKNOWN)) ||
                (have == VT_UNKNOWN && want == VT_UNKNOWN)) {
                out = have == VT_EMPTY ? 0 : reinterpret_cast<Word>(v->punkVal);
                return S_OK;
            }
            return DISP_E_TYPEMISMATCH;
        default:
            // VARIANTs by value do not fit one register.
            return DISP_E_BADVARTYPE;
    }
}

bool Returnable(VARTYPE vt) {
    return vt == VT_I4 || vt == VT_UI4 || vt == VT_BOOL || vt == VT_BSTR || vt == VT_DISPATCH ||
           vt == VT_UNKNOWN;
}

}  // namespace

HRESULT CTypeInfo::Invoke(PVOID instance, MEMBERID member, WORD flags, DISPPARAMS* params,
                          VARIANT* result, EXCEPINFO* exception, UINT* argError) {
    if (!instance || !params) return E_INVALIDARG;
    if (type_.kind != TKIND_INTERFACE) return E_NOTIMPL;  // dispatch-only: nothing to call
    const FuncDescription* func = nullptr;
    // A put is chosen by the put flags alone; otherwise a method is tried before a propget, so
    // METHOD | PROPERTYGET reaches either.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        func = FindMember(member, INVOKE_PROPERTYPUT);
    } else {
        if (flags & DISPATCH_METHOD) func = FindMember(member, INVOKE_FUNC);
        if (!func && (flags & DISPATCH_PROPERTYGET)) func = FindMember(member, INVOKE_PROPERTYGET);
    }
    if (!func) return DISP_E_MEMBERNOTFOUND;

    // A put names its value DISPID_PROPERTYPUT; no other named arguments.
    const UINT named = params->cNamedArgs;
    // A put needs exactly one named argument, DISPID_PROPERTYPUT, which carries the new value.
    if (func->kind == INVOKE_PROPERTYPUT) {
        if (named != 1 || !params->rgdispidNamedArgs ||
            params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return DISP_E_PARAMNOTFOUND;
    } else if (named != 0) {
        return DISP_E_NONAMEDARGS;
    }

    std::size_t inputs = func->params.size();
    // A trailing retval parameter is not supplied by the caller, so it is left out of the count,
    // which must then match exactly.
    const bool hasRetval = inputs > 0 && (func->params.back().flags & PARAMFLAG_FRETVAL) != 0;
    if (hasRetval) --inputs;
    if (params->cArgs != inputs) return DISP_E_BADPARAMCOUNT;
    if (inputs && !params->rgvarg) return E_INVALIDARG;

    std::vector<Word> args;
    for (std::size_t i = 0; i < inputs; ++i) {
        // rgvarg holds arguments in reverse, so with three inputs parameter 0 reads rgvarg[2].
        const UINT position = static_cast<UINT>(inputs - 1 - i);  // last parameter first
        const VARIANT& arg = params->rgvarg[position];
        const ELEMDESC& elem = func->elems[i];
        HRESULT hr = S_OK;
        Word word = 0;
        if (elem.tdesc.vt == VT_PTR) {
            // By reference: the caller's variable itself.
            const VARTYPE target = elem.tdesc.lptdesc->vt;
            // By-reference parameters get no conversion: a VARIANT_BOOL* parameter needs exactly
            // VT_BYREF | VT_BOOL, and the callee writes straight into the caller's variable.
            if (arg.vt == (VT_BYREF | target))
                word = reinterpret_cast<Word>(arg.byref);
            else
                hr = DISP_E_TYPEMISMATCH;
        } else {
            hr = ConvertIn(arg, elem.tdesc.vt, word);
        }
        if (FAILED(hr)) {
            if (argError) *argError = position;
            return hr;
        }
        args.push_back(word);
    }

    // Zero-initialised so a callee that writes nothing leaves a zero or null result; its address
    // is passed as the last argument.
    union {
        LONG l;
        VARIANT_BOOL b;
        BSTR s;
        IUnknown* u;
    } retval{};
    VARTYPE retvalType = VT_EMPTY;
    if (hasRetval) {
        retvalType = func->elems.back().tdesc.lptdesc->vt;
        if (!Returnable(retvalType)) return DISP_E_BADVARTYPE;
        args.push_back(reinterpret_cast<Word>(&retval));
    }
    // Checked with the retval pointer included: six inputs and a retval make seven.
    if (args.size() > 6) return DISP_E_BADPARAMCOUNT;

    HRESULT hr = CallSlot(instance, func->slot, args);
    if (FAILED(hr)) {
        // Only scode, wCode and bstrDescription are set; the failing HRESULT travels in scode.
        if (exception) {
            exception->wCode = 0;
            exception->bstrDescription = nullptr;
            exception->scode = hr;
        }
        return DISP_E_EXCEPTION;
    }
    if (hasRetval) {
        if (result) {
            // The old result is cleared first; the returned BSTR or interface then belongs to
            // result without another copy or AddRef.
            VariantClear(result);
            result->vt = retvalType;
            switch (retvalType) {
                case VT_I4:
                case VT_UI4:
                    result->lVal = retval.l;
                    break;
                case VT_BOOL:
                    result->boolVal = retval.b;
                    break;
                case VT_BSTR:
                    result->bstrVal = retval.s;
                    break;
                default:
                    result->punkVal = retval.u;
                    break;
            }
        } else if (retvalType == VT_BSTR) {
            SysFreeString(retval.s);
        } else if ((retvalType == VT_DISPATCH || retvalType == VT_UNKNOWN) && retval.u) {
            retval.u->Release();
        }
    }
    return S_OK;
}

}  // namespace com_detail

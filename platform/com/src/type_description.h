// A type library's content, parsed from our text format:
//
//   library Name {LIBID} 1.0 "help string"
//   importlib stdole2.tlb
//   interface IName {IID} dual nonextensible oleautomation "help"
//       propget 1 Prop "help" (retval long* value)
//       propput 1 Prop "help" (long)
//       method 2 Do "help" (BSTR text, in out VARIANT_BOOL* done)
//   end
//   dispinterface _IEvents {DIID} "help"
//       method 1 OnThing "help" (long id, unsigned long count, VARIANT data)
//   end
//   coclass Name {CLSID} creatable "help"
//       default interface IName
//       default source _IEvents
//   end
//
// '#' starts a comment. Interface members take vtable slots after
// IDispatch's seven in the order written.
#pragma once

#include <com/typelib.h>

#include <memory>
#include <string>
#include <vector>

namespace com_detail {

struct ParamDescription {
    std::wstring name;  // may be empty
    USHORT flags = PARAMFLAG_FIN;
};

struct FuncDescription {
    MEMBERID id = 0;
    INVOKEKIND kind = INVOKE_FUNC;
    std::wstring name;
    std::wstring help;
    SHORT slot = 0;  // byte offset in the vtable, 0 for dispatch-only
    std::vector<ParamDescription> params;
    // Parallel to params; pointees hold the targets of VT_PTR types. Built
    // once, after parsing, and never resized.
    std::vector<ELEMDESC> elems;
    std::vector<TYPEDESC> pointees;
    VARTYPE returnType = VT_HRESULT;
    FUNCDESC desc{};
};

struct ImplementedType {
    std::wstring name;
    bool isDefault = false;
    bool isSource = false;
};

struct TypeDescription {
    TYPEKIND kind = TKIND_INTERFACE;
    std::wstring name;
    std::wstring help;
    GUID guid{};
    WORD flags = 0;
    std::vector<std::unique_ptr<FuncDescription>> funcs;
    std::vector<ImplementedType> implemented;  // coclass
};

struct LibraryDescription {
    std::wstring name;
    std::wstring help;
    GUID guid{};
    WORD major = 0;
    WORD minor = 0;
    std::vector<std::wstring> imports;
    std::vector<std::unique_ptr<TypeDescription>> types;
};

// Null and the line with the reason in `error` when the text does not parse.
std::shared_ptr<const LibraryDescription> ParseTypeLibrary(const std::wstring& text,
                                                           std::wstring& error);

}  // namespace com_detail

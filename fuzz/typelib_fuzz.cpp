// Type-library descriptions: text that parses gives type information whose
// every description can be read through its interfaces (parameter arrays,
// pointer chains, names) and registered and removed again; text that does
// not parse is refused with a reason.
#include <com/bstr.h>
#include <com/registry.h>
#include <registry_store.h>
#include <type_description.h>
#include <type_objects.h>
#include <utf8.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"

using namespace com_detail;

namespace {

void WalkType(const TYPEDESC& type) {
    int depth = 0;
    for (const TYPEDESC* t = &type; t->vt == VT_PTR; t = t->lptdesc) {
        FUZZ_CHECK(t->lptdesc != nullptr);
        FUZZ_CHECK(++depth < 64);
    }
}

void WalkInfo(ITypeInfo* info) {
    TYPEATTR* attr = nullptr;
    FUZZ_CHECK(info->GetTypeAttr(&attr) == S_OK);
    for (UINT f = 0; f < attr->cFuncs; ++f) {
        FUNCDESC* desc = nullptr;
        FUZZ_CHECK(info->GetFuncDesc(f, &desc) == S_OK);
        FUZZ_CHECK(desc->cParams >= 0);
        for (SHORT p = 0; p < desc->cParams; ++p) WalkType(desc->lprgelemdescParam[p].tdesc);
        WalkType(desc->elemdescFunc.tdesc);

        BSTR names[8] = {};
        UINT count = 0;
        if (info->GetNames(desc->memid, names, 8, &count) == S_OK) {
            FUZZ_CHECK(count <= 8);
            if (count > 0 && names[0]) {
                // A member found by its name has a number.
                LPOLESTR name = names[0];
                MEMBERID id = 0;
                info->GetIDsOfNames(&name, 1, &id);
            }
            for (UINT n = 0; n < count; ++n) SysFreeString(names[n]);
        }
        BSTR name = nullptr, doc = nullptr;
        info->GetDocumentation(desc->memid, &name, &doc, nullptr, nullptr);
        SysFreeString(name);
        SysFreeString(doc);
        info->ReleaseFuncDesc(desc);
    }
    FUNCDESC* past = nullptr;
    FUZZ_CHECK(info->GetFuncDesc(attr->cFuncs, &past) != S_OK);
    info->ReleaseTypeAttr(attr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("XDG_DATA_HOME", FuzzScratchDirectory("typelib").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::wstring text = FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    std::wstring error;
    auto description = ParseTypeLibrary(text, error);
    if (!description) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    auto* lib = new CTypeLib(description);
    const UINT types = lib->GetTypeInfoCount();
    FUZZ_CHECK(types == description->types.size());
    for (UINT i = 0; i < types; ++i) {
        ITypeInfo* info = nullptr;
        FUZZ_CHECK(lib->GetTypeInfo(i, &info) == S_OK);
        WalkInfo(info);
        ITypeInfo* byGuid = nullptr;
        if (lib->GetTypeInfoOfGuid(description->types[i]->guid, &byGuid) == S_OK) byGuid->Release();
        info->Release();
    }
    ITypeInfo* past = nullptr;
    FUZZ_CHECK(lib->GetTypeInfo(types, &past) != S_OK);

    // Registration writes the library's and its interfaces' entries and
    // removes them again; the registry file stays readable.
    if (size <= 4096) {
        std::remove(RegistryFilePath().c_str());
        if (SUCCEEDED(RegisterTypeLib(lib, L"/opt/netdiag/http.dll", nullptr))) {
            UnRegisterTypeLib(description->guid, description->major, description->minor, 0,
                              SYS_WIN32);
        }
        RegKey root;
        FUZZ_CHECK(LoadRegistry(root) == ERROR_SUCCESS);
    }
    lib->Release();
    return 0;
}

// Type libraries in our text format: parsing, registration, and Invoke
// through a dual interface's vtable.
#include <com/typelib.h>

#include <array>
#include <string>

#include "temp_registry.h"

namespace {

// Loads a type library written in a line-based text format, which describes a dual interface
// ICalc, an events dispinterface and a coclass. It tests ITypeInfo::Invoke against Calc, a
// hand-written ICalc whose vtable follows the declared members. Other tests register and
// unregister the library through the temporary registry, and check that malformed descriptions or
// a missing file are refused with distinct errors. In SetUp, TypeLibTest writes this text to a
// file in the test directory, loads it and fetches ICalc's type info. Its tests use info_ with
// calc_.
constexpr char kCalcLibrary[] = R"(# a test library
library CalcLib {0A0B0C0D-0000-1111-2222-333344445555} 2.1 "Calc 2.1 Type Library"
importlib stdole2.tlb
interface ICalc {0A0B0C0D-0000-1111-2222-333344445556} dual "ICalc Interface"
    method 1 Add "adds" (long a, long b, retval long* sum)
    method 2 Describe "describes" (BSTR name, VARIANT_BOOL flag, unsigned long n, retval BSTR* text)
    method 3 Toggle "toggles" (in out VARIANT_BOOL* value)
    propget 4 Name "name" (retval BSTR* value)
    propput 4 Name "name" (BSTR value)
    method 5 Fail "fails" ()
end
dispinterface _ICalcEvents {0A0B0C0D-0000-1111-2222-333344445557} "events"
    method 1 Done "done" (long code)
end
coclass Calc {0A0B0C0D-0000-1111-2222-333344445558} creatable "Calc Class"
    default interface ICalc
    default source interface _ICalcEvents
end
)";

// These equal the library and ICalc GUIDs written in the text above.
constexpr GUID kLibId = {0x0A0B0C0D, 0, 0x1111, {0x22, 0x22, 0x33, 0x33, 0x44, 0x44, 0x55, 0x55}};
constexpr IID kCalcIid = {0x0A0B0C0D, 0, 0x1111, {0x22, 0x22, 0x33, 0x33, 0x44, 0x44, 0x55, 0x56}};

// The methods follow the description's member order after IDispatch, because Invoke reaches the
// implementation through the vtable.
struct ICalc : IDispatch {
    virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;
    virtual HRESULT Describe(BSTR name, VARIANT_BOOL flag, ULONG n, BSTR* text) = 0;
    virtual HRESULT Toggle(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_Name(BSTR* value) = 0;
    virtual HRESULT put_Name(BSTR value) = 0;
    virtual HRESULT Fail() = 0;
};

class Calc : public ICalc {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // Reference counts are fixed because calc_ is a fixture member and is never freed through
    // Release.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    // These IDispatch members are stubs; the tests call ITypeInfo::Invoke with this object
    // directly.
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT Add(LONG a, LONG b, LONG* sum) override {
        *sum = a + b;
        return S_OK;
    }
    HRESULT Describe(BSTR name, VARIANT_BOOL flag, ULONG n, BSTR* text) override {
        // A null BSTR reads as "-". For example, "pi", VARIANT_TRUE and 7 give "pi:T:7".
        std::wstring s = std::wstring(name ? name : L"-") +
                         (flag == VARIANT_TRUE ? L":T:" : L":F:") + std::to_wstring(n);
        *text = SysAllocString(s.c_str());
        return S_OK;
    }
    HRESULT Toggle(VARIANT_BOOL* value) override {
        *value = *value ? VARIANT_FALSE : VARIANT_TRUE;
        return S_OK;
    }
    HRESULT get_Name(BSTR* value) override {
        *value = SysAllocString(name.c_str());
        return S_OK;
    }
    HRESULT put_Name(BSTR value) override {
        name = value ? value : L"";
        return S_OK;
    }
    // Invoke should report this failure as DISP_E_EXCEPTION, with this code in EXCEPINFO.
    HRESULT Fail() override { return E_ACCESSDENIED; }
    std::wstring name = L"calc";
};

// Builds a VT_I4 VARIANT after VariantInit has cleared it.
VARIANT Long(LONG v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}

class TypeLibTest : public TempRegistry {
protected:
    void SetUp() override {
        TempRegistry::SetUp();
        path_ = (dir_ / "calc.typelib").string();
        std::ofstream(path_) << kCalcLibrary;
        // The path is widened one char at a time, which holds for an ASCII path such as the one
        // mkdtemp made.
        ASSERT_EQ(S_OK, LoadTypeLib(std::wstring(path_.begin(), path_.end()).c_str(), &lib_));
        ASSERT_EQ(S_OK, lib_->GetTypeInfoOfGuid(kCalcIid, &info_));
    }
    void TearDown() override {
        if (info_) info_->Release();
        if (lib_) lib_->Release();
        TempRegistry::TearDown();
    }
    std::string path_;
    ITypeLib* lib_ = nullptr;
    ITypeInfo* info_ = nullptr;
    Calc calc_;
};

TEST_F(TypeLibTest, InvokeCallsTheVtableWithArgumentsInDeclaredOrder) {
    ICalc* calc = &calc_;
    VARIANT args[2] = {Long(5), Long(37)};  // reversed: b = 5, a = 37
    DISPPARAMS params{args, nullptr, 2, 0};
    VARIANT result;
    VariantInit(&result);
    // Member 1 is Add: 37 + 5 = 42, and the retval parameter comes back in result.
    ASSERT_EQ(S_OK, info_->Invoke(calc, 1, DISPATCH_METHOD, &params, &result, nullptr, nullptr));
    EXPECT_EQ(VT_I4, result.vt);
    EXPECT_EQ(42, result.lVal);

    // Reversed again: n = 7, flag = VARIANT_TRUE and name = "pi", so Describe returns "pi:T:7".
    VARIANT three[3] = {Long(7), Long(0), Long(0)};
    three[1].vt = VT_BOOL;
    three[1].boolVal = VARIANT_TRUE;
    three[2].vt = VT_BSTR;
    three[2].bstrVal = SysAllocString(L"pi");
    DISPPARAMS describe{three, nullptr, 3, 0};
    ASSERT_EQ(S_OK, info_->Invoke(calc, 2, DISPATCH_METHOD, &describe, &result, nullptr, nullptr));
    EXPECT_EQ(VT_BSTR, result.vt);
    EXPECT_STREQ(L"pi:T:7", result.bstrVal);
    VariantClear(&result);
    // The caller owns the arguments in DISPPARAMS, so the BSTR argument is freed here.
    VariantClear(&three[2]);

    VARIANT_BOOL flag = VARIANT_FALSE;
    VARIANT ref;
    VariantInit(&ref);
    // A by-reference VT_BOOL lets Toggle write back into flag.
    ref.vt = VT_BYREF | VT_BOOL;
    ref.pboolVal = &flag;
    DISPPARAMS toggle{&ref, nullptr, 1, 0};
    ASSERT_EQ(S_OK, info_->Invoke(calc, 3, DISPATCH_METHOD, &toggle, nullptr, nullptr, nullptr));
    EXPECT_EQ(VARIANT_TRUE, flag);

    VARIANT name;
    VariantInit(&name);
    name.vt = VT_BSTR;
    name.bstrVal = SysAllocString(L"adder");
    DISPID named = DISPID_PROPERTYPUT;
    // A property put passes its value as the single named argument DISPID_PROPERTYPUT. Member 4 is
    // Name.
    DISPPARAMS put{&name, &named, 1, 1};
    ASSERT_EQ(S_OK, info_->Invoke(calc, 4, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr));
    EXPECT_EQ(L"adder", calc_.name);
    VariantClear(&name);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // The same member id with DISPATCH_PROPERTYGET reaches get_Name.
    ASSERT_EQ(S_OK, info_->Invoke(calc, 4, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr));
    EXPECT_STREQ(L"adder", result.bstrVal);
    VariantClear(&result);

    EXCEPINFO exception{};
    // Fail returns E_ACCESSDENIED. Invoke reports DISP_E_EXCEPTION and puts that code in
    // exception.scode.
    EXPECT_EQ(DISP_E_EXCEPTION,
              info_->Invoke(calc, 5, DISPATCH_METHOD, &none, nullptr, &exception, nullptr));
    EXPECT_EQ(E_ACCESSDENIED, exception.scode);
}

TEST_F(TypeLibTest, InvokeRefusesCallsThatDoNotFit) {
    ICalc* calc = &calc_;
    VARIANT one = Long(1);
    DISPPARAMS single{&one, nullptr, 1, 0};
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(L"1");
    // One VT_I4 and one VT_BSTR; a string is not accepted for a long parameter.
    VARIANT mixed[2] = {Long(1), text};
    DISPPARAMS wrongType{mixed, nullptr, 2, 0};
    DISPID other = 7;
    // The same arguments with one named argument of DISPID 7, which a method call does not accept.
    DISPPARAMS namedArg{mixed, &other, 2, 1};
    struct Row {
        MEMBERID member;
        WORD flags;
        DISPPARAMS* params;
        HRESULT expected;
    };
    // Each row is one mismatch: too few arguments, a wrong type, a named argument, a put without
    // DISPID_PROPERTYPUT, an unknown member, and a property get on a method.
    const std::array<Row, 6> rows{{
        {1, DISPATCH_METHOD, &single, DISP_E_BADPARAMCOUNT},
        {1, DISPATCH_METHOD, &wrongType, DISP_E_TYPEMISMATCH},
        {1, DISPATCH_METHOD, &namedArg, DISP_E_NONAMEDARGS},
        {4, DISPATCH_PROPERTYPUT, &single, DISP_E_PARAMNOTFOUND},  // no DISPID_PROPERTYPUT
        {99, DISPATCH_METHOD, &none, DISP_E_MEMBERNOTFOUND},
        {1, DISPATCH_PROPERTYGET, &none, DISP_E_MEMBERNOTFOUND},  // a method is no property
    }};
    for (const Row& row : rows) {
        UINT argError = 99;
        EXPECT_EQ(row.expected, info_->Invoke(calc, row.member, row.flags, row.params, nullptr,
                                              nullptr, &argError))
            << row.member;
    }
    // argError starts at 99, so an index written by Invoke shows up.
    UINT argError = 99;
    // The string is mixed[1], the declared first parameter a. argError reports 1, its position in
    // DISPPARAMS order, not 0.
    info_->Invoke(calc, 1, DISPATCH_METHOD, &wrongType, nullptr, nullptr, &argError);
    EXPECT_EQ(1u, argError);  // the index in the argument array
    VariantClear(&text);
}

TEST_F(TypeLibTest, RegisterLoadAndUnregister) {
    const std::wstring path(path_.begin(), path_.end());
    // Registration writes the library under TypeLib\{libid}\2.1 and adds an Interface key for
    // ICalc.
    ASSERT_EQ(S_OK, RegisterTypeLib(lib_, path.c_str(), nullptr));
    const std::wstring key = L"TypeLib\\{0A0B0C0D-0000-1111-2222-333344445555}\\2.1";
    EXPECT_EQ(L"Calc 2.1 Type Library", Value(key));
    // The 0\win32 subkey holds the path passed to RegisterTypeLib.
    EXPECT_EQ(path, Value(key + L"\\0\\win32"));
    EXPECT_EQ(L"ICalc", Value(L"Interface\\{0A0B0C0D-0000-1111-2222-333344445556}"));

    ITypeLib* loaded = nullptr;
    ASSERT_EQ(S_OK, LoadRegTypeLib(kLibId, 2, 1, 0, &loaded));
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(S_OK, loaded->GetLibAttr(&attr));
    EXPECT_EQ(kLibId, attr->guid);
    EXPECT_EQ(2, attr->wMajorVerNum);
    loaded->ReleaseTLibAttr(attr);
    // Three type infos: ICalc, _ICalcEvents and Calc.
    EXPECT_EQ(3u, loaded->GetTypeInfoCount());
    loaded->Release();
    // Version 1.0 was never registered.
    EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, LoadRegTypeLib(kLibId, 1, 0, 0, &loaded));

    // Unregistering 2.1 removes the library key and ICalc's interface key.
    ASSERT_EQ(S_OK, UnRegisterTypeLib(kLibId, 2, 1, 0, SYS_WIN32));
    EXPECT_EQ(L"<missing>", Value(L"TypeLib\\{0A0B0C0D-0000-1111-2222-333344445555}"));
    EXPECT_EQ(L"<missing>", Value(L"Interface\\{0A0B0C0D-0000-1111-2222-333344445556}"));
    EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, LoadRegTypeLib(kLibId, 2, 1, 0, &loaded));
}

TEST(TypeLibParse, BrokenDescriptionsAndMissingFilesGiveClearErrors) {
    // Each text fails differently: empty, no library line, a bad GUID, a non-numeric version, a
    // float parameter, an interface with no end, and an out parameter that is not a pointer.
    const std::array<std::string, 7> broken{
        "",
        "interface I {0A0B0C0D-0000-1111-2222-333344445556} \"x\"\nend\n",
        "library L {not-a-guid} 1.0 \"x\"\n",
        "library L {0A0B0C0D-0000-1111-2222-333344445555} one \"x\"\n",
        "library L {0A0B0C0D-0000-1111-2222-333344445555} 1.0 \"x\"\n"
        "interface I {0A0B0C0D-0000-1111-2222-333344445556} \"i\"\n method 1 M \"m\" (float "
        "f)\nend\n",
        "library L {0A0B0C0D-0000-1111-2222-333344445555} 1.0 \"x\"\n"
        "interface I {0A0B0C0D-0000-1111-2222-333344445556} \"i\"\n method 1 M \"m\" (long a)\n",
        "library L {0A0B0C0D-0000-1111-2222-333344445555} 1.0 \"x\"\n"
        "interface I {0A0B0C0D-0000-1111-2222-333344445556} \"i\"\n method 1 M \"m\" (out long "
        "a)\nend\n",
    };
    // The process id keeps concurrent test runs from sharing the file.
    const std::string path = "/tmp/com-typelib-parse-" + std::to_string(getpid());
    const std::wstring wide(path.begin(), path.end());
    for (const std::string& text : broken) {
        std::ofstream(path) << text;
        // A non-null sentinel shows that LoadTypeLib clears the output on failure.
        ITypeLib* lib = reinterpret_cast<ITypeLib*>(1);
        EXPECT_EQ(TYPE_E_INVDATAREAD, LoadTypeLib(wide.c_str(), &lib)) << text;
        EXPECT_EQ(nullptr, lib);
    }
    // With the file removed, the error becomes TYPE_E_CANTLOADLIBRARY instead of a data error.
    std::remove(path.c_str());
    ITypeLib* lib = nullptr;
    EXPECT_EQ(TYPE_E_CANTLOADLIBRARY, LoadTypeLib(wide.c_str(), &lib));
}

}  // namespace

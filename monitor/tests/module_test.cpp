// The module as a client meets it: written out from the executable's
// resources, registered, created by ProgID through the registry (loaded by
// activation), driven through its vtable and IDispatch, unloaded.
#include <com/com.h>
#include <gtest/gtest.h>
#include <kernel/module.h>
#include <kernel/resource.h>
#include <kernel/thread_task.h>
#include <monitor/http_mon.h>
#include <stdlib.h>
#include <test_http_server.h>
#include <unistd.h>
#include <urlmon/binding.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "test_client.h"
#include "test_sink.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary mode into a string; a file that cannot be opened yields an empty
// string, which EmbeddedModuleIsTheBuiltFile relies on by first checking that the embedded copy is
// not empty.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts a file as loaded when any line of this process's memory map ends with its path, so the
// path must be spelled exactly as the kernel reports it; SetUp canonicalises the directory for
// that reason.
bool IsMapped(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.size() >= path.size() &&
            line.compare(line.size() - path.size(), path.size(), path) == 0)
            return true;
    return false;
}

// Widens byte by byte, one wchar_t per char, so the result matches the intended text only for
// ASCII input such as the temporary paths used here.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The default (or named) value of HKCR\path; "<missing>" when absent.
std::wstring Value(const std::wstring& path, LPCWSTR name = nullptr) {
    HKEY key = nullptr;
    // Every key is read relative to HKEY_CLASSES_ROOT, so the k...Key constants and table rows are
    // written without a root prefix.
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return L"<missing>";
    wchar_t buffer[1024];
    // RegQueryValueExW takes the size in bytes, not characters: 1024 wchar_t is 2048 bytes on
    // Windows, more where wchar_t is four bytes.
    DWORD size = sizeof buffer;
    LONG status =
        RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    // A key that opens but whose query fails, such as the empty Programmable key, yields "<no
    // value>" rather than "<missing>", which lets the table tell the two cases apart.
    return status == ERROR_SUCCESS ? std::wstring(buffer) : L"<no value>";
}

// Only a failed open counts as absent, so a key holding no default value still exists.
bool KeyExists(const std::wstring& path) { return Value(path) != L"<missing>"; }

using Entry = HRESULT (*)();

// Each test gets a fresh directory as HOME and XDG_DATA_HOME, a COM apartment, and its own
// extracted copy of the module; TearDown then demands that the module be unmapped, so a test that
// leaks an object fails there.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place and returns null on failure, which stops the test
        // before any path is used.
        char pattern[] = "/tmp/httpmon-test-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir_ = fs::canonical(pattern);
        // The registry file is read back from data/netdiag under this directory, so each test
        // starts with an empty class registry and leaves nothing behind for the next.
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        setenv("HOME", dir_.c_str(), 1);
        // CoUninitialize in TearDown balances this call; it must come before any COM or registry
        // function the tests use.
        ASSERT_EQ(S_OK, CoInitialize(nullptr));
        // The module as the application carries it: resource "binary"/132,
        // written out as http.dll.
        HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(132), L"binary");
        ASSERT_NE(nullptr, res);
        const char* data = static_cast<const char*>(LockResource(LoadResource(nullptr, res)));
        // The resource is not terminated, so its length comes from SizeofResource rather than from
        // the data.
        embedded_.assign(data, SizeofResource(nullptr, res));
        path_ = (dir_ / "http.dll").string();
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before any test loads it.
        std::ofstream(path_, std::ios::binary) << embedded_;
        wpath_ = Wide(path_);
    }

    void TearDown() override {
        // Unused libraries are freed first, so only a module that still has live objects or locks
        // is found mapped.
        CoFreeUnusedLibraries();
        EXPECT_FALSE(IsMapped(path_)) << "the module stayed loaded";
        CoUninitialize();
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Loads the module just for the call and unloads it again.
    HRESULT CallExport(const char* name) {
        // The library is freed again before returning, so the call leaves no reference of the
        // test's own and later mapping checks see only what activation loaded; a load failure
        // gives E_FAIL, a missing export E_NOTIMPL.
        HMODULE module = LoadLibraryExW(wpath_.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!module) return E_FAIL;
        auto entry = reinterpret_cast<Entry>(GetProcAddress(module, name));
        HRESULT hr = entry ? entry() : E_NOTIMPL;
        FreeLibrary(module);
        return hr;
    }

    HRESULT Install(BOOL install) {
        HMODULE module = LoadLibraryExW(wpath_.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!module) return E_FAIL;
        auto entry =
            reinterpret_cast<HRESULT (*)(BOOL, LPCWSTR)>(GetProcAddress(module, "DllInstall"));
        // TRUE registers and FALSE unregisters, as RegisteringTwiceIsRegisteringOnce checks; the
        // command line is passed empty.
        HRESULT hr = entry ? entry(install, L"") : E_NOTIMPL;
        FreeLibrary(module);
        return hr;
    }

    // DllCanUnloadNow of the module that activation loaded (no reference
    // of our own).
    HRESULT CanUnloadNow() {
        // GetModuleHandleW adds no reference, so asking does not itself keep the module mapped;
        // E_FAIL means activation has not loaded it.
        HMODULE module = GetModuleHandleW(wpath_.c_str());
        if (!module) return E_FAIL;
        return reinterpret_cast<Entry>(GetProcAddress(module, "DllCanUnloadNow"))();
    }

    // Yields an empty string while nothing has been registered, since ReadBytes returns empty for
    // a missing file.
    std::string RegistryText() { return ReadBytes(dir_ / "data/netdiag/classes-root.reg"); }

    // Uses EXPECT rather than ASSERT because ASSERT cannot return a value; on failure the test
    // sees nullptr. The IUnknown is released after the query, leaving the caller the only
    // reference, which it must release.
    IHttpMon* CreateByProgId() {
        CLSID clsid{};
        EXPECT_EQ(S_OK, CLSIDFromProgID(kHttpMonProgId, &clsid));
        EXPECT_EQ(CLSID_HttpMon, clsid);
        IUnknown* unknown = nullptr;
        // The class context is passed as the literal 23, not through a named constant.
        EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, 23, IID_IUnknown,
                                         reinterpret_cast<void**>(&unknown)));
        if (!unknown) return nullptr;
        EXPECT_EQ(S_OK, OleRun(unknown));
        IHttpMon* mon = nullptr;
        EXPECT_EQ(S_OK, unknown->QueryInterface(IID_IHttpMon, reinterpret_cast<void**>(&mon)));
        unknown->Release();
        return mon;
    }

    fs::path dir_;
    std::string path_;
    std::wstring wpath_;
    std::string embedded_;
};

// The same GUIDs appear as data in the table rows, so a change to the module's identifiers must be
// made in both places.
constexpr wchar_t kClsidKey[] = L"CLSID\\{D5DEA129-C130-4268-A3AB-14CED69E052D}";
constexpr wchar_t kAppIdKey[] = L"AppID\\{3D2C2AA0-6332-48A6-81F9-F1C17A070B2F}";
constexpr wchar_t kLibKey[] = L"TypeLib\\{4C05CC35-4113-4626-833A-DC1C231184CC}";
constexpr wchar_t kMonIfaceKey[] = L"Interface\\{1DDEADAB-4555-4880-AAEB-C564D6E8D222}";
constexpr wchar_t kEventsIfaceKey[] = L"Interface\\{E1127FDE-80F7-4E86-A601-71BB885CE9DA}";

// Makes sure the other tests exercise the file the build produced and not a stale resource.
TEST_F(ModuleTest, EmbeddedModuleIsTheBuiltFile) {
    EXPECT_FALSE(embedded_.empty());
    EXPECT_TRUE(embedded_ == ReadBytes(HTTPMON_MODULE_PATH));
}

TEST_F(ModuleTest, RegistrationWritesTheTableAndUnregistrationKeepsOnlyAppIdAndClsid) {
    ASSERT_EQ(S_OK, CallExport("DllRegisterServer"));
    struct Row {
        std::wstring key;
        LPCWSTR name;
        std::wstring data;
    };
    const std::wstring clsid = kClsidKey;
    const std::wstring lib = std::wstring(kLibKey) + L"\\1.0";
    // Each row names a key, a value name (nullptr for the default value) and the expected data;
    // the InprocServer32 and win32 rows expect the extracted file's path and HELPDIR the temporary
    // directory, so registration must record where the module actually lies.
    const std::array<Row, 22> rows{{
        {kAppIdKey, nullptr, L"HttpMonitor"},
        {L"AppID\\HttpMonitor.DLL", L"AppID", L"{3D2C2AA0-6332-48A6-81F9-F1C17A070B2F}"},
        {L"HttpMonitor.HttpMon.1", nullptr, L"HttpMon Class"},
        {L"HttpMonitor.HttpMon.1\\CLSID", nullptr, L"{D5DEA129-C130-4268-A3AB-14CED69E052D}"},
        {L"HttpMonitor.HttpMon", nullptr, L"HttpMon Class"},
        {L"HttpMonitor.HttpMon\\CLSID", nullptr, L"{D5DEA129-C130-4268-A3AB-14CED69E052D}"},
        {L"HttpMonitor.HttpMon\\CurVer", nullptr, L"HttpMonitor.HttpMon.1"},
        {clsid, nullptr, L"HttpMon Class"},
        {clsid + L"\\ProgID", nullptr, L"HttpMonitor.HttpMon.1"},
        {clsid + L"\\VersionIndependentProgID", nullptr, L"HttpMonitor.HttpMon"},
        {clsid + L"\\Programmable", nullptr, L"<no value>"},
        {clsid + L"\\InprocServer32", nullptr, wpath_},
        {clsid + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {clsid + L"\\TypeLib", nullptr, L"{4C05CC35-4113-4626-833A-DC1C231184CC}"},
        {lib, nullptr, L"HttpMonitor 1.0 Type Library"},
        {lib + L"\\0\\win32", nullptr, wpath_},
        {lib + L"\\HELPDIR", nullptr, Wide(dir_.string())},
        {kMonIfaceKey, nullptr, L"IHttpMon"},
        {std::wstring(kMonIfaceKey) + L"\\TypeLib", nullptr,
         L"{4C05CC35-4113-4626-833A-DC1C231184CC}"},
        {kEventsIfaceKey, nullptr, L"_IHttpMonEvents"},
        {std::wstring(kEventsIfaceKey) + L"\\TypeLib", L"Version", L"1.0"},
        {std::wstring(kEventsIfaceKey) + L"\\ProxyStubClsid32", nullptr,
         L"{00020420-0000-0000-C000-000000000046}"},
    }};
    // The key is narrowed for the failure message so a mismatch names its row.
    for (const Row& row : rows)
        EXPECT_EQ(row.data, Value(row.key, row.name))
            << std::string(row.key.begin(), row.key.end());

    ASSERT_EQ(S_OK, CallExport("DllUnregisterServer"));
    // Unregistration must remove every row's key, including the AppID subkey, while the AppID and
    // CLSID parent keys survive.
    EXPECT_TRUE(KeyExists(L"AppID"));
    EXPECT_TRUE(KeyExists(L"CLSID"));
    for (const Row& row : rows)
        EXPECT_FALSE(KeyExists(row.key)) << std::string(row.key.begin(), row.key.end());
    EXPECT_FALSE(KeyExists(kLibKey));
    // Unregistering what is not there is no failure.
    EXPECT_EQ(S_OK, CallExport("DllUnregisterServer"));
}

TEST_F(ModuleTest, RegisteringTwiceIsRegisteringOnceAndDllInstallGoesBothWays) {
    // Registration must be idempotent: a second pass leaves the stored file byte for byte the
    // same.
    ASSERT_EQ(S_OK, CallExport("DllRegisterServer"));
    const std::string once = RegistryText();
    ASSERT_EQ(S_OK, CallExport("DllRegisterServer"));
    EXPECT_EQ(once, RegistryText());

    ASSERT_EQ(S_OK, Install(FALSE));
    EXPECT_FALSE(KeyExists(kClsidKey));
    EXPECT_FALSE(KeyExists(L"HttpMonitor.HttpMon.1"));
    // Reinstalling through DllInstall must reproduce exactly what DllRegisterServer wrote.
    ASSERT_EQ(S_OK, Install(TRUE));
    EXPECT_EQ(once, RegistryText());
}

TEST_F(ModuleTest, ClientCreatesByProgIdThroughTheRegistryAndUsesVtableAndDispatch) {
    ASSERT_EQ(S_OK, CallExport("DllRegisterServer"));
    // The export call freed its own load, so the mapping seen after creation can only come from
    // activation.
    ASSERT_FALSE(IsMapped(path_));
    IHttpMon* mon = CreateByProgId();
    ASSERT_NE(nullptr, mon);
    EXPECT_TRUE(IsMapped(path_));  // activation loaded it from InprocServer32

    CLSID independent{};
    EXPECT_EQ(S_OK, CLSIDFromProgID(kHttpMonVersionIndependentProgId, &independent));
    EXPECT_EQ(CLSID_HttpMon, independent);

    // Seeded with -1 so that a returned 0 proves the getter wrote.
    LONG value = -1;
    EXPECT_EQ(S_OK, mon->get_IEWindow(&value));
    EXPECT_EQ(0, value);
    // The value written through the vtable is read back through Invoke below (0x1234), showing
    // both paths share one property.
    EXPECT_EQ(S_OK, mon->put_IEWindow(0x1234));

    UINT count = 0;
    EXPECT_EQ(S_OK, mon->GetTypeInfoCount(&count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(E_POINTER, mon->GetTypeInfoCount(nullptr));
    LPOLESTR name = const_cast<LPOLESTR>(L"IEWindow");
    DISPID id = 0;
    EXPECT_EQ(S_OK, mon->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id));
    EXPECT_EQ(DISPID_HttpMon_IEWindow, id);

    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(S_OK,
              mon->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr));
    EXPECT_EQ(VT_I4, result.vt);
    EXPECT_EQ(0x1234, result.lVal);

    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = 77;
    DISPID named = DISPID_PROPERTYPUT;
    // The fields are arguments, named-argument ids, argument count and named count; a property put
    // through Invoke needs its one argument named DISPID_PROPERTYPUT.
    DISPPARAMS put{&arg, &named, 1, 1};
    ASSERT_EQ(S_OK,
              mon->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr));
    mon->get_IEWindow(&value);
    EXPECT_EQ(77, value);

    // Bad calls answer with the dispatch errors and change nothing.
    DISPPARAMS putNothing{nullptr, &named, 0, 1};
    EXPECT_EQ(DISP_E_BADPARAMCOUNT, mon->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &putNothing,
                                                nullptr, nullptr, nullptr));
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(L"12");
    DISPPARAMS putText{&text, &named, 1, 1};
    // Seeded with 99 so that the 0 afterwards proves Invoke reported the index of the offending
    // argument; the BSTR "12" is rejected rather than coerced.
    UINT argError = 99;
    EXPECT_EQ(DISP_E_TYPEMISMATCH, mon->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &putText,
                                               nullptr, nullptr, &argError));
    EXPECT_EQ(0u, argError);
    VariantClear(&text);
    // 99 is not a member id, and any riid other than IID_NULL is refused; after all four bad calls
    // the property still holds 77.
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND,
              mon->Invoke(99, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr));
    EXPECT_EQ(DISP_E_UNKNOWNINTERFACE, mon->Invoke(id, IID_IHttpMon, 0, DISPATCH_PROPERTYGET, &none,
                                                   &result, nullptr, nullptr));
    mon->get_IEWindow(&value);
    EXPECT_EQ(77, value);

    // The connection point answers through the module's object as well.
    IConnectionPointContainer* container = nullptr;
    ASSERT_EQ(S_OK, mon->QueryInterface(IID_IConnectionPointContainer,
                                        reinterpret_cast<void**>(&container)));
    IConnectionPoint* point = nullptr;
    ASSERT_EQ(S_OK, container->FindConnectionPoint(DIID__IHttpMonEvents, &point));
    CallLog log;
    TestSink sink(1, log);
    DWORD cookie = 0;
    EXPECT_EQ(S_OK, point->Advise(&sink, &cookie));
    EXPECT_EQ(S_OK, point->Unadvise(cookie));
    // Back at one reference after Unadvise, so the connection point released every reference
    // Advise took.
    EXPECT_EQ(1u, sink.refs());
    point->Release();
    container->Release();
    mon->Release();
}

TEST_F(ModuleTest, EventNamesComeFromTheRegisteredTypeLibrary) {
    ASSERT_EQ(S_OK, CallExport("DllRegisterServer"));
    ITypeLib* lib = nullptr;
    // Version 1.0 with LCID 0; this succeeds only because registration recorded the library under
    // TypeLib.
    ASSERT_EQ(S_OK, LoadRegTypeLib(LIBID_HttpMonitorLib, 1, 0, 0, &lib));
    ITypeInfo* events = nullptr;
    ASSERT_EQ(S_OK, lib->GetTypeInfoOfGuid(DIID__IHttpMonEvents, &events));

    struct Row {
        DISPID id;
        LPCWSTR name;
        LPCWSTR help;
        std::vector<std::wstring> params;
    };
    // Names must match the library exactly, including the spellings shown; member 13's help string
    // differs from its name.
    const std::array<Row, 13> rows{{
        {1,
         L"OnRequest",
         L"OnRequest Event",
         {L"id", L"containerId", L"url", L"headers", L"method", L"postData"}},
        {2,
         L"OnResponse",
         L"OnResponse Event",
         {L"id", L"containerId", L"url", L"responseCode", L"headers"}},
        {3,
         L"OnRedirect",
         L"OnRedirect Event",
         {L"id", L"containerId", L"redirectedId", L"url", L"redirectedUrl", L"responseHeaders",
          L"requestHeaders"}},
        {4,
         L"OnDataRecieved",
         L"OnDataRecieved Event",
         {L"id", L"containerId", L"url", L"data", L"isComplete"}},
        {5, L"OnCookieSent", L"OnCookieSent Event", {L"id", L"containerId", L"url", L"cookies"}},
        {6,
         L"OnCookieRecieved",
         L"OnCookieRecieved Event",
         {L"id", L"containerId", L"url", L"cookies"}},
        {7, L"OnCacheLoaded", L"OnCacheLoaded Event", {L"id", L"containerId", L"url", L"location"}},
        {8,
         L"OnMimeTypeAvailable",
         L"OnMimeTypeAvailable Event",
         {L"id", L"containerId", L"url", L"type"}},
        {9,
         L"OnP3PHeaderRecieved",
         L"OnP3PHeaderRecieved Event",
         {L"id", L"containerId", L"url", L"p3PHeader"}},
        {10,
         L"OnError",
         L"OnError Event",
         {L"id", L"containerId", L"url", L"result", L"errorCode"}},
        {11,
         L"ConfirmRequest",
         L"ConfirmRequest Event",
         {L"id", L"containerId", L"url", L"totalInstances", L"itsMine"}},
        {12,
         L"OnProgress",
         L"OnProgress Event",
         {L"id", L"containerId", L"url", L"grfBSCF", L"progress", L"progressMax"}},
        {13,
         L"GetIServiceProviderOnStart",
         L"GetIUnknownOnStart Event",
         {L"id", L"containerId", L"url", L"ptr"}},
    }};
    for (const Row& row : rows) {
        LPOLESTR name = const_cast<LPOLESTR>(row.name);
        MEMBERID id = 0;
        EXPECT_EQ(S_OK, events->GetIDsOfNames(&name, 1, &id)) << row.id;
        EXPECT_EQ(row.id, id);
        BSTR help = nullptr;
        ASSERT_EQ(S_OK, events->GetDocumentation(row.id, nullptr, &help, nullptr, nullptr));
        EXPECT_STREQ(row.help, help);
        SysFreeString(help);
        // GetNames puts the member's own name at index 0 and the parameters after it, hence count
        // is params plus one; ten slots hold the largest row, seven parameters plus the name.
        BSTR names[10] = {};
        UINT count = 0;
        ASSERT_EQ(S_OK, events->GetNames(row.id, names, 10, &count));
        ASSERT_EQ(row.params.size() + 1, count) << row.id;
        for (UINT i = 1; i < count; ++i) EXPECT_EQ(row.params[i - 1], names[i]) << row.id;
        for (UINT i = 0; i < count; ++i) SysFreeString(names[i]);
    }

    // Near misses (correct spelling, truncation, trailing space, missing prefix, empty) must all
    // fail and reset the id to MEMBERID_NIL.
    const std::array<LPCWSTR, 5> wrong{L"OnDataReceived", L"OnDataRecieve", L"OnDataRecieved ",
                                       L"DataRecieved", L""};
    for (LPCWSTR spelling : wrong) {
        LPOLESTR name = const_cast<LPOLESTR>(spelling);
        MEMBERID id = 0;
        EXPECT_EQ(DISP_E_UNKNOWNNAME, events->GetIDsOfNames(&name, 1, &id));
        EXPECT_EQ(MEMBERID_NIL, id);
    }

    TYPEATTR* attr = nullptr;
    ITypeInfo* mon = nullptr;
    ASSERT_EQ(S_OK, lib->GetTypeInfoOfGuid(IID_IHttpMon, &mon));
    ASSERT_EQ(S_OK, mon->GetTypeAttr(&attr));
    // IHttpMon must be marked dual, with exactly two functions in its type information.
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
    EXPECT_EQ(2, attr->cFuncs);
    mon->ReleaseTypeAttr(attr);
    BSTR help = nullptr;
    // MEMBERID_NIL asks for the documentation of the interface itself rather than of a member.
    mon->GetDocumentation(MEMBERID_NIL, nullptr, &help, nullptr, nullptr);
    EXPECT_STREQ(L"IHttpMon Interface", help);
    SysFreeString(help);
    mon->Release();
    events->Release();
    lib->Release();
}

TEST_F(ModuleTest, DispatchFailsCleanlyWithoutTheRegisteredTypeLibrary) {
    ASSERT_EQ(S_OK, CallExport("DllRegisterServer"));
    IHttpMon* mon = CreateByProgId();
    ASSERT_NE(nullptr, mon);
    // The library is removed after the object exists, so the object was created with it
    // registered; the second removal reports it already gone.
    ASSERT_EQ(S_OK, UnRegisterTypeLib(LIBID_HttpMonitorLib, 1, 0, 0, SYS_WIN32));
    EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, UnRegisterTypeLib(LIBID_HttpMonitorLib, 1, 0, 0, SYS_WIN32));

    // Seeded with a non-null value so that nullptr afterwards proves the out parameter was cleared
    // on failure.
    ITypeLib* lib = reinterpret_cast<ITypeLib*>(1);
    EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, LoadRegTypeLib(LIBID_HttpMonitorLib, 1, 0, 0, &lib));
    EXPECT_EQ(nullptr, lib);
    LPOLESTR name = const_cast<LPOLESTR>(L"IEWindow");
    DISPID id = 0;
    // The dispatch methods depend on the registered library and pass its absence on as
    // TYPE_E_LIBNOTREGISTERED instead of failing otherwise.
    EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, mon->GetIDsOfNames(IID_NULL, &name, 1, 0, &id));
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(TYPE_E_LIBNOTREGISTERED,
              mon->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr));
    LONG value = -1;
    EXPECT_EQ(S_OK, mon->get_IEWindow(&value));  // the vtable needs no type library
    mon->Release();
}

TEST_F(ModuleTest, UnloadingFollowsLiveObjectsAndLockServer) {
    ASSERT_EQ(S_OK, CallExport("DllRegisterServer"));
    IClassFactory* factory = nullptr;
    ASSERT_EQ(S_OK, CoGetClassObject(CLSID_HttpMon, CLSCTX_INPROC_SERVER, nullptr,
                                     IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    // Holding the class factory alone does not keep the module from unloading.
    EXPECT_EQ(S_OK, CanUnloadNow());
    IUnknown* object = nullptr;
    ASSERT_EQ(S_OK,
              factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)));
    EXPECT_EQ(S_FALSE, CanUnloadNow());
    CoFreeUnusedLibraries();
    EXPECT_TRUE(IsMapped(path_));

    // The lock is taken before the object is released, so the module's count never reaches zero in
    // between and the module stays mapped.
    ASSERT_EQ(S_OK, factory->LockServer(TRUE));
    object->Release();
    EXPECT_EQ(S_FALSE, CanUnloadNow());
    CoFreeUnusedLibraries();
    EXPECT_TRUE(IsMapped(path_));

    ASSERT_EQ(S_OK, factory->LockServer(FALSE));
    factory->Release();
    // Only after both the lock and the factory are gone may the module report S_OK and be
    // unmapped.
    EXPECT_EQ(S_OK, CanUnloadNow());
    CoFreeUnusedLibraries();
    EXPECT_FALSE(IsMapped(path_));
}

// Fetches one address through the session and pumps this thread's tasks
// until it ends; returns the body, or "<failed>".
std::string Fetch(const std::string& url) {
    // Body caches in a folder that outlives this test's home (the layer
    // picks it once per process).
    ::setenv("XDG_CACHE_HOME", "/tmp/netdiag-monitor-test-cache", 1);
    // Any failure, from Run or from the client's recorded result, collapses to "<failed>", so the
    // tests compare one string.
    urlmontest::TestClient client;
    return client.Run(url) == S_OK && SUCCEEDED(client.result) ? client.body : "<failed>";
}

TEST_F(ModuleTest, TheTrafficHookLeavesTheSessionWithTheModule) {
    testsupport::TestHttpServer server;
    server.Respond(testsupport::TestHttpReply::Plain("page"));
    ASSERT_EQ(S_OK, CallExport("DllRegisterServer"));
    IHttpMon* mon = CreateByProgId();
    ASSERT_NE(nullptr, mon);
    EXPECT_EQ(S_OK, mon->put_IEWindow(0x1234));  // registers http and https
    EXPECT_EQ("page", Fetch(server.Url("/a")));  // through the module's wrapper
    mon->Release();
    // The monitor was the module's only object, so this unloads it; the ASSERT makes sure the
    // second fetch truly runs with the module gone.
    CoFreeUnusedLibraries();
    ASSERT_FALSE(IsMapped(path_));
    // The session no longer knows a handler whose code is gone.
    EXPECT_EQ("page", Fetch(server.Url("/b")));
}

TEST_F(ModuleTest, ClassObjectOnlyForHttpMonAndAggregationOnlyByIUnknown) {
    // Loaded directly, bypassing activation, so DllGetClassObject can be called with identifiers
    // the registry would never route to it.
    HMODULE module = LoadLibraryExW(wpath_.c_str(), nullptr, 0);
    ASSERT_NE(nullptr, module);
    auto get = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
    ASSERT_NE(nullptr, get);
    // Seeded with 1 so that nullptr afterwards proves each refusal cleared the out pointer.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, get(IID_IHttpMon, IID_IClassFactory, &object));
    EXPECT_EQ(nullptr, object);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(S_OK, get(CLSID_HttpMon, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    CallLog log;
    TestSink outer(1, log);
    // A non-null outer that asks for IHttpMon rather than IUnknown must be refused, leaving the
    // object pointer null.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(&outer, IID_IHttpMon, &object));
    EXPECT_EQ(nullptr, object);
    factory->Release();
    FreeLibrary(module);
}

TEST_F(ModuleTest, BrokenRegistryFileGivesErrorsAndStaysAsItWas) {
    fs::create_directories(dir_ / "data/netdiag");
    // A header followed by a key whose value is cut off mid-string.
    const std::string broken = "netdiag-registry 1\n[HttpMonitor.HttpMon.1\\CLSID]\n@=\"{D5DEA";
    std::ofstream(dir_ / "data/netdiag/classes-root.reg", std::ios::binary) << broken;
    // Registration must fail on the unreadable file, and the lookups after it must report the read
    // failure rather than a missing class.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_BADDB), CallExport("DllRegisterServer"));
    CLSID clsid{};
    EXPECT_EQ(REGDB_E_READREGDB, CLSIDFromProgID(kHttpMonProgId, &clsid));
    IUnknown* object = nullptr;
    EXPECT_EQ(REGDB_E_READREGDB, CoCreateInstance(CLSID_HttpMon, nullptr, CLSCTX_ALL, IID_IUnknown,
                                                  reinterpret_cast<void**>(&object)));
    // The failing calls leave the broken file exactly as it was written.
    EXPECT_EQ(broken, RegistryText());
}

}  // namespace

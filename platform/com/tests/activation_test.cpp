// Activation: built-in classes, registered in-process servers and what goes
// wrong with them; OleRun; the connection point helper.
#include <com/activation.h>
#include <com/connection_point_impl.h>
#include <com/guid.h>

#include <array>
#include <thread>

#include "temp_registry.h"

namespace {

// The InprocServer32 key used in the registry test below is this CLSID's braced text form.
constexpr CLSID kThing = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

// A single global object. AddRef and Release do not count, so nothing is ever deleted. It counts
// Run calls and returns whatever result is set, so tests can check how OleRun passes on success
// and failure.
class Runnable : public IRunnableObject {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IRunnableObject || riid == IID_IClassFactory) {
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetRunningClass(CLSID*) override { return E_NOTIMPL; }
    HRESULT Run(IBindCtx*) override {
        ++runs;
        return result;
    }
    BOOL IsRunning() override { return runs > 0; }
    HRESULT LockRunning(BOOL, BOOL) override { return S_OK; }
    HRESULT SetContainedObject(BOOL) override { return S_OK; }
    int runs = 0;
    HRESULT result = S_OK;
};

Runnable g_runnable;

// A built-in class object that is also the instance it creates.
class BuiltinFactory : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        *object = riid == IID_IClassFactory ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    // Aggregation is refused. Any other request is answered by g_runnable, so the created instance
    // is always that global.
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        return g_runnable.QueryInterface(riid, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

BuiltinFactory g_factory;

// The CLSID is ignored, and only a request for IClassFactory succeeds.
HRESULT GetBuiltin(REFCLSID, REFIID riid, LPVOID* object) {
    return g_factory.QueryInterface(riid, object);
}

using ActivationTest = TempRegistry;

TEST_F(ActivationTest, BuiltinClassesComeFirstAndOleRunRunsTheObject) {
    ASSERT_EQ(S_OK, CoRegisterBuiltinClass(kThing, GetBuiltin));
    IUnknown* object = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(kThing, nullptr, CLSCTX_ALL, IID_IUnknown,
                                     reinterpret_cast<void**>(&object)));
    // g_runnable is shared across tests, so the counter is reset before counting.
    g_runnable.runs = 0;
    EXPECT_EQ(S_OK, OleRun(object));
    EXPECT_EQ(1, g_runnable.runs);
    g_runnable.result = E_FAIL;
    EXPECT_EQ(E_FAIL, OleRun(object));
    // The result is restored so that later calls on the shared object succeed again.
    g_runnable.result = S_OK;
    EXPECT_EQ(E_INVALIDARG, OleRun(nullptr));
    EXPECT_EQ(S_OK, CoRevokeBuiltinClass(kThing));
    // Once the built-in entry is revoked, the class has no registry entry in the temporary
    // registry, so activation reports it as not registered.
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(kThing, nullptr, CLSCTX_ALL, IID_IUnknown,
                                                    reinterpret_cast<void**>(&object)));
}

TEST_F(ActivationTest, RegistryServersThatCannotServeGiveClearErrors) {
    const std::wstring key = L"CLSID\\{12345678-1234-1234-0102-030405060708}\\InprocServer32";
    const std::string kernel = std::string(NETDIAG_BINARY_DIR) + "/bin/libkernel.so";
    struct Row {
        std::wstring server;  // empty: not registered
        HRESULT expected;
    };
    // Rows run in order against the same key. The first runs before anything is written, and each
    // later row overwrites the server path. The last row names a real shared library that lacks
    // the entry point.
    const std::array<Row, 3> rows{{
        {L"", REGDB_E_CLASSNOTREG},
        {(dir_ / "absent.dll").wstring(), CO_E_DLLNOTFOUND},
        {std::wstring(kernel.begin(), kernel.end()), CO_E_ERRORINDLL},  // no DllGetClassObject
    }};
    for (const Row& row : rows) {
        if (!row.server.empty()) {
            ASSERT_EQ(ERROR_SUCCESS, Set(key, nullptr, row.server));
        }
        // Starting from a non-null value proves that each failure writes null to the output.
        IUnknown* object = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(row.expected, CoCreateInstance(kThing, nullptr, CLSCTX_ALL, IID_IUnknown,
                                                 reinterpret_cast<void**>(&object)));
        EXPECT_EQ(nullptr, object);
    }
    // Only in-process servers are served.
    IUnknown* object = nullptr;
    // The key from the last row is still present, but asking only for a local server still gives
    // not registered.
    EXPECT_EQ(REGDB_E_CLASSNOTREG,
              CoCreateInstance(kThing, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)));

    CLSID clsid{};
    // An unknown ProgID and one whose CLSID value does not parse both give CO_E_CLASSSTRING.
    EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID(L"No.Such.1", &clsid));
    ASSERT_EQ(ERROR_SUCCESS, Set(L"Bad.Clsid.1\\CLSID", nullptr, L"not a guid"));
    EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID(L"Bad.Clsid.1", &clsid));
    EXPECT_EQ(E_INVALIDARG, CLSIDFromProgID(nullptr, &clsid));
}

TEST_F(ActivationTest, ThreadsWithoutCoInitializeAreRefused) {
    HRESULT seen = S_OK;
    // A fresh thread has not called CoInitialize, so its first CoCreateInstance is refused. The
    // second CoInitialize returns S_FALSE and still has to be balanced by its own CoUninitialize.
    std::thread([&] {
        IUnknown* object = nullptr;
        seen = CoCreateInstance(kThing, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(&object));
        EXPECT_EQ(S_OK, CoInitialize(nullptr));
        EXPECT_EQ(S_FALSE, CoInitialize(nullptr));
        CoUninitialize();
        CoUninitialize();
    }).join();
    // seen is captured by reference and checked only after join, so the thread's write has
    // finished.
    EXPECT_EQ(CO_E_NOTINITIALIZED, seen);
}

// A sink that counts calls and may unadvise itself during its call.
class Sink : public IDispatch {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        *object = (riid == IID_IDispatch || riid == IID_IUnknown) ? this : nullptr;
        if (*object) AddRef();
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        ++calls;
        // Using the cookie stored after Advise, the sink unadvises itself on its first call, while
        // Fire is still iterating.
        if (point && cookie) point->Unadvise(cookie);
        return S_OK;
    }
    // Starts at 1 for the test's own ownership. Getting back to 1 shows the connection point
    // released every reference it took.
    ULONG refs = 1;
    int calls = 0;
    IConnectionPoint* point = nullptr;
    DWORD cookie = 0;
};

// An inert owner for the connection point. Nothing in the test calls it.
class Container : public IConnectionPointContainer {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID, IConnectionPoint**) override { return E_NOTIMPL; }
};

TEST(ConnectionPoint, ASinkMayUnadviseDuringItsCallAndTheRestStillHearIt) {
    Container container;
    CConnectionPoint point(&container, IID_IDispatch);
    Sink leaving, staying;
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, point.Advise(&leaving, &cookie));
    leaving.point = &point;
    leaving.cookie = cookie;
    // Reuses the cookie variable, which is safe because leaving's cookie was already copied into
    // it.
    ASSERT_EQ(S_OK, point.Advise(&staying, &cookie));
    // Fire still reaches both sinks and reports 2, even though the first sink leaves during its
    // own call.
    EXPECT_EQ(2u, point.Fire(1, nullptr));
    EXPECT_EQ(1u, point.ConnectionCount());
    EXPECT_EQ(1u, point.Fire(1, nullptr));
    EXPECT_EQ(1, leaving.calls);
    EXPECT_EQ(2, staying.calls);
    // leaving is back at 1, so its own Unadvise released the point's reference on it.
    EXPECT_EQ(1u, leaving.refs);

    class Mute : public IUnknown {
    public:
        HRESULT QueryInterface(REFIID, void** object) override {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
    } mute;
    // Mute answers no interface, so Advise fails and the cookie is set to zero.
    EXPECT_EQ(CONNECT_E_CANNOTCONNECT, point.Advise(&mute, &cookie));
    EXPECT_EQ(0u, cookie);
    point.UnadviseAll();
    // UnadviseAll drops the remaining connection, which releases the point's reference on staying.
    EXPECT_EQ(1u, staying.refs);
}

}  // namespace

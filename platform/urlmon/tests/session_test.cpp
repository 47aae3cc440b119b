// Namespace handlers: who makes the protocol object of a request, and that
// the session lets go of what it was given.
#include <com/activation.h>
#include <gtest/gtest.h>
#include <kernel/module.h>
#include <kernel/utf8.h>
#include <urlmon/urlmon.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "forwarding_protocol.h"
#include "test_client.h"
#include "test_http_server.h"

using testsupport::TestHttpReply;
using testsupport::TestHttpServer;
using urlmontest::TestClient;

namespace {

// A pass-through protocol over the built-in one, aggregatable: what a
// monitoring handler looks like. It records the addresses it was started for.
class PassThrough final : public urlmontest::ForwardingProtocol {
public:
    // With no outer object, outer_ points at inner_, so the forwarded AddRef, Release and
    // QueryInterface land on the object's own count. Either way, the built-in HTTP protocol is
    // made unaggregated as target_, and every Start is handed on to it.
    PassThrough(IUnknown* outer, std::vector<std::string>* started)
        : outer_(outer ? outer : &inner_), started_(started) {
        inner_.self = this;
        IClassFactory* factory = nullptr;
        CoGetClassObject(CLSID_HttpProtocol, CLSCTX_ALL, nullptr, IID_IClassFactory,
                         reinterpret_cast<void**>(&factory));
        factory->CreateInstance(nullptr, IID_IInternetProtocol, reinterpret_cast<void**>(&target_));
        factory->Release();
    }
    IUnknown* InnerUnknown() { return &inner_; }

    HRESULT QueryInterface(REFIID riid, void** object) override {
        return outer_->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return outer_->AddRef(); }
    ULONG Release() override { return outer_->Release(); }

    HRESULT Start(LPCWSTR url, IInternetProtocolSink* sink, IInternetBindInfo* info, DWORD flags,
                  HANDLE_PTR reserved) override {
        // Each Start appends its address, so a test can count how many requests went through this
        // handler.
        started_->push_back(utf8::FromWide(url));
        // A caller that knows a shorter record gets no byte beyond it.
        union {
            BINDINFO info;
            unsigned char bytes[sizeof(BINDINFO)];
        } shortInfo;
        // Each byte is filled with a marker before cbSize states the shorter size; any byte past
        // that size that no longer holds 0xCC was written by GetBindInfo.
        std::memset(shortInfo.bytes, 0xCC, sizeof shortInfo.bytes);
        shortInfo.info.cbSize = 0x54;
        DWORD bindFlags = 0;
        EXPECT_EQ(info->GetBindInfo(&bindFlags, &shortInfo.info), S_OK);
        EXPECT_EQ(shortInfo.info.dwBindVerb, BINDVERB_GET);
        EXPECT_EQ(shortInfo.info.cbSize, 0x54u);
        for (std::size_t i = 0x54; i < sizeof shortInfo.bytes; ++i)
            EXPECT_EQ(shortInfo.bytes[i], 0xCC) << i;
        // The record is freed before Start is forwarded; the target asks the bind info again for
        // its own copy.
        ReleaseBindInfo(&shortInfo.info);
        // The original sink and bind info are passed on unchanged, so the client sees the built-in
        // protocol's callbacks as if no handler sat in between.
        return target_->Start(url, sink, info, flags, reserved);
    }

private:
    // The object's own identity, which counts its life.
    struct Inner final : IUnknown {
        PassThrough* self = nullptr;
        std::atomic<ULONG> refs{1};
        // Only IUnknown returns inner_ itself; the protocol interfaces return the outer-facing
        // object, whose AddRef goes through outer_.
        HRESULT QueryInterface(REFIID riid, void** object) override {
            if (riid == IID_IUnknown) {
                *object = this;
                AddRef();
                return S_OK;
            }
            if (riid == IID_IInternetProtocolRoot || riid == IID_IInternetProtocol) {
                *object = static_cast<IInternetProtocol*>(self);
                self->AddRef();
                return S_OK;
            }
            // The WinInet info interfaces come straight from target_, so the client's Query
            // reaches the built-in object's headers and counts on its own count.
            if (riid == IID_IWinInetInfo || riid == IID_IWinInetHttpInfo)
                return self->target_->QueryInterface(riid, object);
            *object = nullptr;
            return E_NOINTERFACE;
        }
        ULONG AddRef() override { return ++refs; }
        // Deleting self also destroys this Inner, since it is a member; only the local left is
        // used afterwards.
        ULONG Release() override {
            ULONG left = --refs;
            if (left == 0) delete self;
            return left;
        }
    };
    // Runs only from Inner::Release when the last reference is dropped; Terminate comes before
    // Release, so target_ is shut down before the pointer goes.
    ~PassThrough() {
        target_->Terminate(0);
        target_->Release();
    }

    Inner inner_;
    IUnknown* outer_;
    std::vector<std::string>* started_;
};

class PassThroughFactory final : public IClassFactory {
public:
    explicit PassThroughFactory(bool aggregatable) : aggregatable_(aggregatable) {}
    // An entry is pushed before the aggregation check, so rejected attempts are recorded too.
    std::vector<std::string> calls;    // "outer <iid>" per CreateInstance
    std::vector<std::string> started;  // addresses the protocols were started for
    // Starts at 1 for the test's own hold; the session's reference shows as 2 while the factory is
    // registered.
    std::atomic<ULONG> refs{1};

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // Never deletes; refs only lets the test see whether the session still holds the factory.
    ULONG Release() override { return --refs; }  // on the test's stack
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        calls.push_back(std::string(outer ? "outer " : "alone ") +
                        (riid == IID_IUnknown                ? "IUnknown"
                         : riid == IID_IInternetProtocolRoot ? "IInternetProtocolRoot"
                                                             : "other"));
        *object = nullptr;
        // An aggregated creation is accepted only when the factory allows it and IUnknown is asked
        // for; otherwise the caller gets CLASS_E_NOAGGREGATION.
        if (outer && (!aggregatable_ || riid != IID_IUnknown)) return CLASS_E_NOAGGREGATION;
        // The new object starts with one reference.
        auto* protocol = new PassThrough(outer, &started);
        // The QueryInterface adds one, and the Release below drops the creation reference. For
        // example, 1 goes to 2 and then back to 1, held only by the caller. If QueryInterface
        // fails, the count reaches 0 and the object deletes itself.
        HRESULT hr = protocol->InnerUnknown()->QueryInterface(riid, object);
        protocol->InnerUnknown()->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    bool aggregatable_;
};

struct ComThread {
    // Each test sets up COM on its thread for the duration of its scope.
    ComThread() { CoInitialize(nullptr); }
    ~ComThread() { CoUninitialize(); }
};

IInternetSession* Session() {
    IInternetSession* session = nullptr;
    // An EXPECT rather than an ASSERT: this helper returns a value, so a failure is recorded and
    // the pointer may stay null.
    EXPECT_EQ(CoInternetGetSession(0, &session, 0), S_OK);
    return session;
}

TEST(UrlmonSession, BuiltinProtocolsAreClassesOfTheComLayer) {
    ComThread com;
    Session()->Release();
    // For each built-in class, creation is refused with an outer object, succeeds alone, and the
    // object answers IWinInetHttpInfo.
    for (const CLSID& clsid : {CLSID_HttpProtocol, CLSID_HttpSProtocol}) {
        IClassFactory* factory = nullptr;
        ASSERT_EQ(CoGetClassObject(clsid, CLSCTX_ALL, nullptr, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)),
                  S_OK);
        IUnknown* object = nullptr;
        EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_IUnknown,
                                          reinterpret_cast<void**>(&object)),
                  CLASS_E_NOAGGREGATION);
        IInternetProtocolRoot* root = nullptr;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IInternetProtocolRoot,
                                          reinterpret_cast<void**>(&root)),
                  S_OK);
        IWinInetHttpInfo* info = nullptr;
        EXPECT_EQ(root->QueryInterface(IID_IWinInetHttpInfo, reinterpret_cast<void**>(&info)),
                  S_OK);
        info->Release();
        root->Release();
        factory->Release();
    }
}

TEST(UrlmonSession, HandlerSeesRequestsUntilItIsUnregistered) {
    ComThread com;
    TestHttpServer server;
    server.Respond(TestHttpReply::Plain("body"));
    IInternetSession* session = Session();
    // Both kinds of handler: one that lets the binding aggregate it, one that
    // declines and is made on its own.
    for (bool aggregatable : {true, false}) {
        SCOPED_TRACE(aggregatable ? "aggregated" : "alone");
        PassThroughFactory factory(aggregatable);
        // Registered as "HTTP" but unregistered as "http" below; the test expects S_OK for both,
        // so the scheme must match regardless of case.
        ASSERT_EQ(session->RegisterNameSpace(&factory, CLSID_NULL, L"HTTP", 0, nullptr, 0), S_OK);
        EXPECT_EQ(factory.refs, 2u);
        {
            TestClient client;
            ASSERT_EQ(client.Run(server.Url("/seen")), S_OK);
            EXPECT_EQ(client.result, S_OK);
            EXPECT_EQ(client.body, "body");
            EXPECT_EQ(client.Query(HTTP_QUERY_STATUS_CODE), "200");
        }
        // The binding first asks to aggregate for IUnknown. A handler that declines gets a second
        // call made alone for IInternetProtocolRoot, so it has two entries against one.
        std::vector<std::string> calls = {"outer IUnknown"};
        if (!aggregatable) calls.push_back("alone IInternetProtocolRoot");
        EXPECT_EQ(factory.calls, calls);
        EXPECT_EQ(factory.started, std::vector<std::string>{server.Url("/seen")});

        ASSERT_EQ(session->UnregisterNameSpace(&factory, L"http"), S_OK);
        // refs drops from 2 to 1, which means unregistering returned the session's reference.
        EXPECT_EQ(factory.refs, 1u);  // the session let go
        // A second unregister of the same factory is refused with E_INVALIDARG.
        EXPECT_EQ(session->UnregisterNameSpace(&factory, L"http"), E_INVALIDARG);
        TestClient after;
        ASSERT_EQ(after.Run(server.Url("/unseen")), S_OK);
        EXPECT_EQ(after.result, S_OK);
        // The request to /unseen must not reach the factory, so started still holds only the first
        // address.
        EXPECT_EQ(factory.started.size(), 1u);
    }
    session->Release();
}

TEST(UrlmonSession, LatestRegistrationIsAskedFirst) {
    ComThread com;
    TestHttpServer server;
    IInternetSession* session = Session();
    // Both factories decline aggregation, so each is asked twice whenever it is consulted.
    PassThroughFactory first(false), second(false);
    session->RegisterNameSpace(&first, CLSID_NULL, L"http", 0, nullptr, 0);
    session->RegisterNameSpace(&second, CLSID_NULL, L"http", 0, nullptr, 0);
    TestClient client;
    ASSERT_EQ(client.Run(server.Url("/x")), S_OK);
    // The second registration serves the request. Because it produced an object, the first is
    // never asked, and its calls stay empty.
    EXPECT_EQ(second.started.size(), 1u);
    EXPECT_TRUE(first.calls.empty());
    session->UnregisterNameSpace(&second, L"http");
    session->UnregisterNameSpace(&first, L"http");
    session->Release();
}

// Counts calls of the callback given to the module's RegisterHandler, which the test expects to
// run when the module's factory is released.
std::atomic<int> g_moduleFactoryReleased{0};

TEST(UrlmonSession, UnloadedModuleIsNeverCalledAgain) {
    ComThread com;
    TestHttpServer server;
    HMODULE module = LoadLibraryW(utf8::ToWide(NETDIAG_HANDLER_MODULE).c_str());
    ASSERT_NE(module, nullptr);
    auto registerHandler =
        reinterpret_cast<HRESULT (*)(void (*)())>(GetProcAddress(module, "RegisterHandler"));
    auto handlerCalls = reinterpret_cast<int (*)()>(GetProcAddress(module, "HandlerCalls"));
    ASSERT_TRUE(registerHandler && handlerCalls);
    ASSERT_EQ(registerHandler([] { ++g_moduleFactoryReleased; }), S_OK);
    {
        TestClient client;
        ASSERT_EQ(client.Run(server.Url("/with-module")), S_OK);
        EXPECT_EQ(client.result, S_OK);  // the handler made nothing: the built-in served
    }
    // HandlerCalls counts calls into the module's handler: exactly one for the single request.
    EXPECT_EQ(handlerCalls(), 1);  // it failed: the built-in protocol served instead
    EXPECT_EQ(g_moduleFactoryReleased, 0);

    ASSERT_TRUE(FreeLibrary(module));
    // The count turns 1 inside FreeLibrary, so the release happened before the module's code was
    // unloaded.
    EXPECT_EQ(g_moduleFactoryReleased, 1);  // released while its code was still there
    TestClient after;
    // After unloading, a request still completes, served without calling into the module.
    ASSERT_EQ(after.Run(server.Url("/without-module")), S_OK);
    EXPECT_EQ(after.result, S_OK);
}

}  // namespace

// HttpMon itself, linked in: events and their arguments, connection order,
// aggregation, the object list, the lock count and the traffic hook.
#include "http_mon.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <functional>

#include "http_mon_factory.h"
#include "module_lock.h"
#include "object_list.h"
#include "test_sink.h"
#include "traffic_hook.h"

using httpmon::HttpMon;

namespace {

class HttpMonTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(S_OK, HttpMon::Create(nullptr, IID_IHttpMon, reinterpret_cast<void**>(&mon_)));
        object_ = static_cast<HttpMon*>(mon_);
        IConnectionPointContainer* container = nullptr;
        ASSERT_EQ(S_OK, mon_->QueryInterface(IID_IConnectionPointContainer,
                                             reinterpret_cast<void**>(&container)));
        ASSERT_EQ(S_OK, container->FindConnectionPoint(DIID__IHttpMonEvents, &point_));
        container->Release();
    }
    void TearDown() override {
        if (point_) point_->Release();
        if (mon_) mon_->Release();
    }

    // Sinks live in the fixture, so they outlive the object's connections.
    TestSink& Sink(int id, HRESULT result = S_OK) { return sinks_.emplace_back(id, log_, result); }

    DWORD Advise(TestSink& sink) {
        DWORD cookie = 0;
        EXPECT_EQ(S_OK, point_->Advise(&sink, &cookie));
        EXPECT_NE(0u, cookie);
        return cookie;
    }

    IHttpMon* mon_ = nullptr;
    HttpMon* object_ = nullptr;
    IConnectionPoint* point_ = nullptr;
    CallLog log_;
    std::deque<TestSink> sinks_;
};

TEST_F(HttpMonTest, SinksReceiveEventsInConnectionOrderWithArgumentsReversed) {
    TestSink& first = Sink(1);
    TestSink& second = Sink(2);
    Advise(first);
    Advise(second);
    const BYTE body[] = {'a', '=', 0, '1'};
    ASSERT_EQ(S_OK, object_->Fire_OnRequest(7, -9, L"http://a.test/x", L"Host: a.test\r\n", L"POST",
                                            body, sizeof body));
    ASSERT_EQ(2u, log_.calls.size());
    EXPECT_EQ(1, log_.calls[0].sink);
    EXPECT_EQ(2, log_.calls[1].sink);
    for (const auto& call : log_.calls) {
        EXPECT_EQ(DISPID_OnRequest, call.member);
        ASSERT_EQ(6u, call.args.size());
        // Index 0 holds the last parameter, postData.
        EXPECT_EQ(VT_ARRAY | VT_UI1 | VT_BYREF, call.args[0].vt);
        EXPECT_EQ(std::vector<BYTE>(body, body + sizeof body), call.bytes[0]);
        EXPECT_EQ(L"POST", Text(call.args[1]));
        EXPECT_EQ(L"Host: a.test\r\n", Text(call.args[2]));
        EXPECT_EQ(L"http://a.test/x", Text(call.args[3]));
        EXPECT_EQ(VT_I4, call.args[4].vt);
        EXPECT_EQ(-9, call.args[4].lVal);
        EXPECT_EQ(7, call.args[5].lVal);
    }
}

TEST_F(HttpMonTest, UnadviseStopsDeliveryAndAFailingSinkDoesNotStopTheOthers) {
    TestSink& failing = Sink(1, E_FAIL);
    TestSink& second = Sink(2);
    TestSink& third = Sink(3);
    DWORD a = Advise(failing);
    Advise(second);
    DWORD c = Advise(third);
    object_->Fire_OnMimeTypeAvailable(1, 0, L"u", L"text/html");
    ASSERT_EQ(3u, log_.calls.size());
    EXPECT_EQ(3, log_.calls[2].sink);

    EXPECT_EQ(S_OK, point_->Unadvise(c));
    EXPECT_EQ(CONNECT_E_NOCONNECTION, point_->Unadvise(c));
    EXPECT_EQ(CONNECT_E_NOCONNECTION, point_->Unadvise(0));
    EXPECT_EQ(S_OK, point_->Unadvise(a));
    log_.Clear();
    object_->Fire_OnMimeTypeAvailable(1, 0, L"u", L"text/html");
    ASSERT_EQ(1u, log_.calls.size());
    EXPECT_EQ(2, log_.calls[0].sink);
    EXPECT_EQ(2u, second.refs());  // the connection's reference
}

// Every event: its DISPID and the types its sink sees, last parameter first.
TEST_F(HttpMonTest, EveryEventCarriesItsDispidAndParameterTypes) {
    TestSink& sink = Sink(1);
    Advise(sink);
    VARIANT_BOOL mine = VARIANT_FALSE;
    const BYTE data[] = {1, 2, 3};
    struct Row {
        std::function<void()> fire;
        DISPID member;
        std::vector<VARTYPE> types;
    };
    const VARTYPE bytes = VT_ARRAY | VT_UI1 | VT_BYREF;
    const std::array<Row, 13> rows{{
        {[&] { object_->Fire_OnRequest(1, 2, L"u", L"h", L"GET", nullptr, 0); },
         DISPID_OnRequest,
         {bytes, VT_BSTR, VT_BSTR, VT_BSTR, VT_I4, VT_I4}},
        {[&] { object_->Fire_OnResponse(1, 2, L"u", 200, L"h"); },
         DISPID_OnResponse,
         {VT_BSTR, VT_I4, VT_BSTR, VT_I4, VT_I4}},
        {[&] { object_->Fire_OnRedirect(1, 2, 3, L"u", L"r", L"rh", L"qh"); },
         DISPID_OnRedirect,
         {VT_BSTR, VT_BSTR, VT_BSTR, VT_BSTR, VT_I4, VT_I4, VT_I4}},
        {[&] { object_->Fire_OnDataRecieved(1, 2, L"u", data, 3, VARIANT_TRUE); },
         DISPID_OnDataRecieved,
         {VT_BOOL, bytes, VT_BSTR, VT_I4, VT_I4}},
        {[&] { object_->Fire_OnCookieSent(1, 2, L"u", L"c\r\n"); },
         DISPID_OnCookieSent,
         {VT_BSTR, VT_BSTR, VT_I4, VT_I4}},
        {[&] { object_->Fire_OnCookieRecieved(1, 2, L"u", L"c\r\n"); },
         DISPID_OnCookieRecieved,
         {VT_BSTR, VT_BSTR, VT_I4, VT_I4}},
        {[&] { object_->Fire_OnCacheLoaded(1, 2, L"u", L"/cache/x"); },
         DISPID_OnCacheLoaded,
         {VT_BSTR, VT_BSTR, VT_I4, VT_I4}},
        {[&] { object_->Fire_OnMimeTypeAvailable(1, 2, L"u", L"text/css"); },
         DISPID_OnMimeTypeAvailable,
         {VT_BSTR, VT_BSTR, VT_I4, VT_I4}},
        {[&] { object_->Fire_OnP3PHeaderRecieved(1, 2, L"u", L"CP=x"); },
         DISPID_OnP3PHeaderRecieved,
         {VT_BSTR, VT_BSTR, VT_I4, VT_I4}},
        {[&] { object_->Fire_OnError(1, 2, L"u", E_FAIL, 12029); },
         DISPID_OnError,
         {VT_I4, VT_I4, VT_BSTR, VT_I4, VT_I4}},
        {[&] { object_->Fire_ConfirmRequest(1, 2, L"u", 1, &mine); },
         DISPID_ConfirmRequest,
         {VT_BYREF | VT_BOOL, VT_I4, VT_BSTR, VT_I4, VT_I4}},
        {[&] { object_->Fire_OnProgress(1, 2, L"u", 4, 10, 20); },
         DISPID_OnProgress,
         {VT_UI4, VT_UI4, VT_I4, VT_BSTR, VT_I4, VT_I4}},
        {[&] { object_->Fire_GetIServiceProviderOnStart(1, 2, L"u", 0x1000); },
         DISPID_GetIServiceProviderOnStart,
         {VT_I4, VT_BSTR, VT_I4, VT_I4}},
    }};
    for (const Row& row : rows) {
        log_.Clear();
        row.fire();
        ASSERT_EQ(1u, log_.calls.size()) << row.member;
        const SinkCall& call = log_.calls[0];
        EXPECT_EQ(row.member, call.member);
        ASSERT_EQ(row.types.size(), call.args.size()) << row.member;
        for (std::size_t i = 0; i < row.types.size(); ++i)
            EXPECT_EQ(row.types[i], call.args[i].vt) << "event " << row.member << " arg " << i;
        // id and containerId are always the first two parameters.
        EXPECT_EQ(1, call.args.back().lVal);
        EXPECT_EQ(2, call.args[call.args.size() - 2].lVal);
    }
}

TEST_F(HttpMonTest, ConfirmRequestIsAnsweredThroughTheReference) {
    TestSink& quiet = Sink(1);
    TestSink& claiming = Sink(2);
    claiming.claim = true;
    DWORD cookie = Advise(quiet);
    VARIANT_BOOL mine = VARIANT_FALSE;
    object_->Fire_ConfirmRequest(5, 0, L"u", 2, &mine);
    EXPECT_EQ(VARIANT_FALSE, mine);
    Advise(claiming);
    object_->Fire_ConfirmRequest(5, 0, L"u", 2, &mine);
    EXPECT_EQ(VARIANT_TRUE, mine);
    point_->Unadvise(cookie);
}

TEST_F(HttpMonTest, EmptyBodiesAndNullTextsTravelAsSuch) {
    TestSink& sink = Sink(1);
    Advise(sink);
    object_->Fire_OnDataRecieved(1, 0, L"u", nullptr, 0, VARIANT_TRUE);
    object_->Fire_OnResponse(1, 0, L"u", 302, nullptr);
    ASSERT_EQ(2u, log_.calls.size());
    EXPECT_EQ(VT_ARRAY | VT_UI1 | VT_BYREF, log_.calls[0].args[1].vt);
    EXPECT_TRUE(log_.calls[0].bytes[1].empty());
    EXPECT_EQ(VARIANT_TRUE, log_.calls[0].args[0].boolVal);
    EXPECT_EQ(L"<null>", Text(log_.calls[1].args[0]));
}

TEST_F(HttpMonTest, ReleasingTheObjectReleasesItsSinks) {
    TestSink& sink = Sink(1);
    Advise(sink);
    EXPECT_EQ(2u, sink.refs());
    point_->Release();
    point_ = nullptr;
    mon_->Release();
    mon_ = nullptr;
    EXPECT_EQ(1u, sink.refs());
}

TEST_F(HttpMonTest, FindConnectionPointKnowsOnlyTheEventInterface) {
    IConnectionPointContainer* container = nullptr;
    mon_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    IConnectionPoint* other = reinterpret_cast<IConnectionPoint*>(1);
    EXPECT_EQ(CONNECT_E_NOCONNECTION, container->FindConnectionPoint(IID_IDispatch, &other));
    EXPECT_EQ(nullptr, other);
    IID iid{};
    EXPECT_EQ(S_OK, point_->GetConnectionInterface(&iid));
    EXPECT_EQ(DIID__IHttpMonEvents, iid);
    container->Release();
}

// An outer object that counts its references and answers QueryInterface
// through the inner unknown, as an aggregating object does.
class Outer : public IUnknown {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown) {
            *object = this;
            AddRef();
            return S_OK;
        }
        ++delegated;
        return inner ? inner->QueryInterface(riid, object) : E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    IUnknown* inner = nullptr;
    ULONG refs = 1;
    int delegated = 0;
};

TEST(HttpMonAggregation, OnlyIUnknownWithAnOuterObjectAndCallsDelegate) {
    Outer outer;
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CLASS_E_NOAGGREGATION,
              httpmon::HttpMonFactory::Instance().CreateInstance(&outer, IID_IHttpMon, &object));
    EXPECT_EQ(nullptr, object);

    ASSERT_EQ(S_OK,
              httpmon::HttpMonFactory::Instance().CreateInstance(&outer, IID_IUnknown, &object));
    outer.inner = static_cast<IUnknown*>(object);
    IHttpMon* mon = nullptr;
    ASSERT_EQ(S_OK, outer.inner->QueryInterface(IID_IHttpMon, reinterpret_cast<void**>(&mon)));
    EXPECT_EQ(2u, outer.refs);  // the interface's reference went to the outer object
    IUnknown* identity = nullptr;
    mon->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    EXPECT_EQ(static_cast<IUnknown*>(&outer), identity);
    identity->Release();
    mon->Release();
    EXPECT_EQ(1u, outer.refs);
    EXPECT_EQ(0u, outer.inner->Release());
}

TEST(HttpMonObjects, ListFollowsLifetimesAndEachKeepsItsWindow) {
    const LONG locks = httpmon::ModuleLockCount();
    IHttpMon* first = nullptr;
    IHttpMon* second = nullptr;
    ASSERT_EQ(S_OK, HttpMon::Create(nullptr, IID_IHttpMon, reinterpret_cast<void**>(&first)));
    ASSERT_EQ(S_OK, HttpMon::Create(nullptr, IID_IHttpMon, reinterpret_cast<void**>(&second)));
    EXPECT_EQ(locks + 2, httpmon::ModuleLockCount());
    auto objects = httpmon::Objects();
    ASSERT_EQ(2u, objects.size());
    EXPECT_EQ(static_cast<HttpMon*>(first), objects[0]);
    EXPECT_EQ(static_cast<HttpMon*>(second), objects[1]);

    LONG value = -1;
    EXPECT_EQ(S_OK, first->get_IEWindow(&value));
    EXPECT_EQ(0, value);
    EXPECT_EQ(E_POINTER, first->get_IEWindow(nullptr));
    first->put_IEWindow(0x51);
    second->put_IEWindow(0x52);
    first->get_IEWindow(&value);
    EXPECT_EQ(0x51, value);
    second->get_IEWindow(&value);
    EXPECT_EQ(0x52, value);

    first->Release();
    objects = httpmon::Objects();
    ASSERT_EQ(1u, objects.size());
    EXPECT_EQ(static_cast<HttpMon*>(second), objects[0]);
    second->Release();
    EXPECT_TRUE(httpmon::Objects().empty());
    EXPECT_EQ(locks, httpmon::ModuleLockCount());

    httpmon::HttpMonFactory::Instance().LockServer(TRUE);
    EXPECT_EQ(locks + 1, httpmon::ModuleLockCount());
    httpmon::HttpMonFactory::Instance().LockServer(FALSE);
    EXPECT_EQ(locks, httpmon::ModuleLockCount());
}

TEST(HttpMonTrafficHook, TheFirstPutInstallsItOnceForTheProcess) {
    IHttpMon* first = nullptr;
    IHttpMon* second = nullptr;
    ASSERT_EQ(S_OK, HttpMon::Create(nullptr, IID_IHttpMon, reinterpret_cast<void**>(&first)));
    ASSERT_EQ(S_OK, HttpMon::Create(nullptr, IID_IHttpMon, reinterpret_cast<void**>(&second)));
    EXPECT_EQ(S_OK, first->put_IEWindow(10));
    EXPECT_TRUE(httpmon::IsTrafficHookInstalled());
    EXPECT_EQ(1, httpmon::TrafficHookInstallations());
    EXPECT_EQ(S_OK, first->put_IEWindow(11));
    EXPECT_EQ(S_OK, second->put_IEWindow(12));
    EXPECT_EQ(1, httpmon::TrafficHookInstallations());
    second->Release();
    first->Release();
    // Stays installed when no object is left.
    EXPECT_TRUE(httpmon::IsTrafficHookInstalled());
}

}  // namespace

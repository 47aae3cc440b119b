// The protocol wrapper in front of the real built-in http protocol, with a
// local HTTP server: which object owns a request, the events of a request
// and their ids, redirects, failures, request bodies, and traffic that
// passes unchanged. The requests run on the user-interface thread inside a
// dialog's loop, whose window stands for the browser's content window.
#include "protocol_wrapper.h"

#include <com/activation.h>
#include <com/storage.h>
#include <com/task_memory.h>
#include <gtest/gtest.h>
#include <kernel/global_memory.h>
#include <kernel/utf8.h>
#include <stdlib.h>
#include <test_http_server.h>
#include <ui/automation.h>
#include <ui/dialog.h>
#include <ui/mode.h>
#include <ui/window.h>
#include <urlmon/session.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "http_mon.h"
#include "object_list.h"
#include "test_client.h"
#include "test_sink.h"
#include "traffic_hook.h"

using namespace std::chrono_literals;
using httpmon::HttpMon;
using httpmon::TextHash;
using testsupport::TestHttpReply;
using testsupport::TestHttpRequest;
using testsupport::TestHttpServer;

namespace {

// An object of the page, known to the wrapper only by its address.
struct PageObject : IUnknown {
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (riid != IID_IUnknown && riid != IID_IHTMLWindow2) return E_NOINTERFACE;
        *object = this;
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
};

// What the hidden browser does for one request: starts the binding, hands
// out its window, its page object and its headers, and keeps the body.
class Browser final : public IBindStatusCallback,
                      public IServiceProvider,
                      public IHttpNegotiate,
                      public IWindowForBindingUI {
public:
    Browser(CallLog& log) : log_(log) {}

    HWND window = nullptr;
    PageObject* page = nullptr;
    std::wstring extraHeaders;
    std::function<void(BINDINFO*)> body;  // sets a POST body

    std::string received;
    bool stopped = false;
    HRESULT result = S_OK;
    DWORD error = 0;
    std::size_t eventsAtStop = 0;  // events raised before the result reached us

    bool Run(const std::string& url) {
        IBinding* binding = nullptr;
        if (FAILED(BindToUrl(utf8::ToWide(url).c_str(), this, &binding))) return false;
        const bool done = ui::automation::PumpUntil([&] { return stopped; }, 20s);
        if (binding) binding->Release();
        // The binding lets go of its protocol objects once its tasks ran.
        ui::automation::PumpFor(50ms);
        return done;
    }

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid == IID_IUnknown || riid == IID_IBindStatusCallback)
            *object = static_cast<IBindStatusCallback*>(this);
        else if (riid == IID_IServiceProvider)
            *object = static_cast<IServiceProvider*>(this);
        else if (riid == IID_IHttpNegotiate)
            *object = static_cast<IHttpNegotiate*>(this);
        else if (riid == IID_IWindowForBindingUI)
            *object = static_cast<IWindowForBindingUI*>(this);
        else
            return E_NOINTERFACE;
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT QueryService(REFGUID service, REFIID riid, void** object) override {
        if (service == IID_IHTMLWindow2 && page) return page->QueryInterface(riid, object);
        if (service == IID_IHTMLWindow2) return E_NOINTERFACE;
        return QueryInterface(riid, object);
    }

    HRESULT GetBindInfo(DWORD*, BINDINFO* info) override {
        if (body) body(info);
        return S_OK;
    }
    HRESULT OnStartBinding(IBinding*) override { return S_OK; }
    HRESULT OnProgress(ULONG, ULONG, ULONG, LPCWSTR) override { return S_OK; }
    HRESULT OnDataAvailable(DWORD, const BYTE* data, ULONG size) override {
        received.append(reinterpret_cast<const char*>(data), size);
        return S_OK;
    }
    HRESULT OnStopBinding(HRESULT hr, DWORD code, LPCWSTR) override {
        result = hr;
        error = code;
        eventsAtStop = log_.calls.size();
        stopped = true;
        return S_OK;
    }

    HRESULT BeginningTransaction(LPCWSTR, LPCWSTR, DWORD, LPWSTR* additional) override {
        *additional = nullptr;
        if (!extraHeaders.empty()) {
            const std::size_t bytes = (extraHeaders.size() + 1) * sizeof(wchar_t);
            *additional = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
            std::memcpy(*additional, extraHeaders.c_str(), bytes);
        }
        return S_OK;
    }
    HRESULT OnResponse(DWORD, LPCWSTR, LPCWSTR, LPWSTR* additional) override {
        *additional = nullptr;
        return S_OK;
    }
    HRESULT GetWindow(REFGUID, HWND* out) override {
        *out = window;
        return window ? S_OK : E_FAIL;
    }

private:
    CallLog& log_;
};

// Event arguments as a sink sees them: the last parameter at index 0.
LONG IdOf(const SinkCall& call) { return call.args.back().lVal; }
LONG ContainerOf(const SinkCall& call) { return call.args[call.args.size() - 2].lVal; }
std::wstring Arg(const SinkCall& call, std::size_t declared) {
    return Text(call.args[call.args.size() - 1 - declared]);
}

class ProtocolWrapperTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ui::SetMode(ui::Mode::Headless);
        CoInitialize(nullptr);
        // Body caches in a folder that outlives every test's home (the
        // layer picks it once per process).
        ::setenv("XDG_CACHE_HOME", "/tmp/netdiag-monitor-test-cache", 1);
    }

    void SetUp() override {
        ASSERT_TRUE(httpmon::Objects().empty());
        // Other tests may have put IEWindow before COM was ready here.
        httpmon::RevokeTrafficHookForTests();
    }
    void TearDown() override {
        for (auto& [mon, point, cookie] : monitors_) {
            point->Unadvise(cookie);
            point->Release();
            mon->Release();
        }
        httpmon::RevokeTrafficHookForTests();
    }

    // A monitor with a sink of its own (`claim`: it claims what it is asked).
    HttpMon* Monitor(LONG window, bool claim) {
        IHttpMon* mon = nullptr;
        EXPECT_EQ(S_OK, HttpMon::Create(nullptr, IID_IHttpMon, reinterpret_cast<void**>(&mon)));
        IConnectionPointContainer* container = nullptr;
        mon->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
        IConnectionPoint* point = nullptr;
        container->FindConnectionPoint(DIID__IHttpMonEvents, &point);
        container->Release();
        TestSink& sink = sinks_.emplace_back(static_cast<int>(sinks_.size()) + 1, log_);
        sink.claim = claim;
        DWORD cookie = 0;
        point->Advise(&sink, &cookie);
        mon->put_IEWindow(window);  // the first put installs the hook
        monitors_.push_back({mon, point, cookie});
        return static_cast<HttpMon*>(mon);
    }

    // Runs `body` inside a dialog's loop with the dialog's window.
    void InWindow(const std::function<void(HWND)>& body) {
        CDialog dialog;
        ui::DialogTemplate layout;
        layout.caption = L"browser";
        layout.cx = 50;
        layout.cy = 20;
        dialog.InitModalIndirect(layout, nullptr);
        ui::automation::OnNextModal([&](const ui::automation::ModalInfo& info) {
            body(info.hwnd);
            dialog.EndDialog(IDOK);
        });
        dialog.DoModal();
    }

    std::vector<const SinkCall*> Calls(DISPID member, int sink = 0) const {
        std::vector<const SinkCall*> found;
        for (const auto& call : log_.calls)
            if (call.member == member && (sink == 0 || call.sink == sink)) found.push_back(&call);
        return found;
    }

    TestHttpServer server_;
    CallLog log_;
    std::deque<TestSink> sinks_;
    struct Held {
        IHttpMon* mon;
        IConnectionPoint* point;
        DWORD cookie;
    };
    std::vector<Held> monitors_;
    PageObject page_;
};

TEST(TextHash, CountsUtf16CodeUnitsModulo2To32) {
    ULONG address = 0;
    for (const char* c = "http://www.vidshare.test/v/sample.html"; *c; ++c)
        address = address * 31 + static_cast<unsigned char>(*c);
    struct Case {
        const wchar_t* text;
        ULONG hash;
    };
    const Case cases[] = {
        {nullptr, 0},
        {L"", 0},
        {L"ab", 97 * 31 + 98},
        {L"视", 0x89C6},
        // Beyond the basic plane: its two surrogates.
        {L"a\U0001D11E", (97u * 31 + 0xD834u) * 31 + 0xDD1Eu},
        {L"http://www.vidshare.test/v/sample.html", address},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.hash, TextHash(c.text)) << (c.text ? utf8::FromWide(c.text) : "null");
}

TEST_F(ProtocolWrapperTest, TheWindowsRequestRaisesItsEventsWithOneIdAndThePagesContainer) {
    std::string body(200000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
    TestHttpReply reply = TestHttpReply::Plain(body);
    reply.headers = {{"Content-Type", "video/x-flv"}, {"P3P", "CP=\"NOI\""}};
    server_.Respond(reply);

    std::string withoutHook;
    std::string requestWithoutHook;
    InWindow([&](HWND window) {
        // Without the hook first: what the browser gets, and what it sends.
        {
            Browser browser(log_);
            browser.window = window;
            browser.page = &page_;
            browser.extraHeaders = L"Referer: http://page.test/p\r\n";
            ASSERT_TRUE(browser.Run(server_.Url("/media/v.flv")));
            withoutHook = browser.received;
            requestWithoutHook = server_.Requests().back().raw;
        }
        Monitor(static_cast<LONG>(reinterpret_cast<std::uintptr_t>(window)), false);
        Browser browser(log_);
        browser.window = window;
        browser.page = &page_;
        browser.extraHeaders = L"Referer: http://page.test/p\r\n";
        ASSERT_TRUE(browser.Run(server_.Url("/media/v.flv")));
        EXPECT_EQ(S_OK, browser.result) << "error " << browser.error;
        // The traffic passes unchanged, both ways.
        EXPECT_TRUE(body == browser.received) << browser.received.size() << " bytes";
        EXPECT_TRUE(withoutHook == browser.received);
        EXPECT_EQ(requestWithoutHook, server_.Requests().back().raw);
    });

    // Owned by its window: nobody was asked.
    EXPECT_TRUE(Calls(DISPID_ConfirmRequest).empty());
    const auto requests = Calls(DISPID_OnRequest);
    const auto responses = Calls(DISPID_OnResponse);
    const auto data = Calls(DISPID_OnDataRecieved);
    ASSERT_EQ(1u, requests.size());
    ASSERT_EQ(1u, responses.size());
    ASSERT_FALSE(data.empty());
    ASSERT_EQ(1u, Calls(DISPID_OnCacheLoaded).size());
    ASSERT_EQ(1u, Calls(DISPID_OnP3PHeaderRecieved).size());
    ASSERT_EQ(1u, Calls(DISPID_GetIServiceProviderOnStart).size());

    const LONG id = IdOf(*requests[0]);
    const auto container = static_cast<LONG>(TextHash(L"http://page.test/p"));
    const std::wstring url = utf8::ToWide(server_.Url("/media/v.flv"));
    for (const auto& call : log_.calls) {
        SCOPED_TRACE(call.member);
        EXPECT_EQ(id, IdOf(call));
        EXPECT_EQ(container, ContainerOf(call));
    }
    EXPECT_EQ(url, Arg(*requests[0], 2));
    EXPECT_NE(std::wstring::npos,
              Arg(*requests[0], 3).find(L"\r\nReferer: http://page.test/p\r\n"));
    EXPECT_EQ(L"GET", Arg(*requests[0], 4));
    EXPECT_EQ(200, responses[0]->args[1].lVal);
    EXPECT_EQ(0u, Arg(*responses[0], 4).find(L"HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(L"CP=\"NOI\"", Arg(*Calls(DISPID_OnP3PHeaderRecieved)[0], 3));

    // Every read raised its event: together they are the body, the last one
    // complete, the others (empty ones of reads that found nothing yet
    // included) not.
    std::string traced;
    for (std::size_t i = 0; i < data.size(); ++i) {
        traced.append(data[i]->bytes[1].begin(), data[i]->bytes[1].end());
        EXPECT_EQ(i + 1 == data.size() ? VARIANT_TRUE : VARIANT_FALSE, data[i]->args[0].boolVal);
    }
    EXPECT_TRUE(body == traced) << traced.size() << " bytes traced";
}

TEST_F(ProtocolWrapperTest, UnmatchedRequestsAreOfferedInCreationOrderAndUnclaimedOnesPass) {
    server_.Respond(TestHttpReply::Plain("frame"));
    InWindow([&](HWND window) {
        const auto other = static_cast<LONG>(reinterpret_cast<std::uintptr_t>(window)) + 1000;
        Monitor(other, false);  // created first, declines
        Monitor(other, true);   // claims
        Browser browser(log_);
        browser.window = window;
        browser.extraHeaders = L"Referer: http://page.test/p\r\n";
        ASSERT_TRUE(browser.Run(server_.Url("/v/frame.html")));
        EXPECT_EQ("frame", browser.received);
    });
    const auto asked = Calls(DISPID_ConfirmRequest);
    ASSERT_EQ(2u, asked.size());
    EXPECT_EQ(1, asked[0]->sink);
    EXPECT_EQ(2, asked[1]->sink);
    for (const SinkCall* call : asked) {
        EXPECT_EQ(2, call->args[1].lVal);  // totalInstances
        EXPECT_EQ(static_cast<LONG>(TextHash(L"http://page.test/p")), ContainerOf(*call));
    }
    // The first object hears nothing more of it; the second all of it.
    for (const auto& call : log_.calls)
        if (call.sink == 1) {
            EXPECT_EQ(DISPID_ConfirmRequest, call.member);
        }
    EXPECT_EQ(1u, Calls(DISPID_OnRequest, 2).size());
    EXPECT_EQ(1u, Calls(DISPID_OnResponse, 2).size());

    // Nobody claims: the page loads, no event but the questions.
    log_.Clear();
    sinks_[1].claim = false;
    InWindow([&](HWND window) {
        Browser browser(log_);
        browser.window = window;
        ASSERT_TRUE(browser.Run(server_.Url("/v/frame.html")));
        EXPECT_EQ("frame", browser.received);
    });
    EXPECT_EQ(2u, log_.calls.size());
    EXPECT_EQ(2u, Calls(DISPID_ConfirmRequest).size());
}

TEST_F(ProtocolWrapperTest, ARedirectNamesTheIdOfItsNewAddress) {
    server_.SetHandler([&](const TestHttpRequest& request) {
        if (request.target == "/go/poster") {
            TestHttpReply moved = TestHttpReply::Plain("", 302, "Found");
            moved.headers = {{"Location", server_.Url("/img/poster.png")}};
            return moved;
        }
        return TestHttpReply::Plain("png");
    });
    InWindow([&](HWND window) {
        Monitor(static_cast<LONG>(reinterpret_cast<std::uintptr_t>(window)), false);
        Browser browser(log_);
        browser.window = window;
        browser.page = &page_;
        ASSERT_TRUE(browser.Run(server_.Url("/go/poster")));
        EXPECT_EQ("png", browser.received);
    });
    const auto redirects = Calls(DISPID_OnRedirect);
    ASSERT_EQ(1u, redirects.size());
    const SinkCall& redirect = *redirects[0];
    const std::wstring from = utf8::ToWide(server_.Url("/go/poster"));
    const std::wstring to = utf8::ToWide(server_.Url("/img/poster.png"));
    EXPECT_EQ(from, Arg(redirect, 3));
    EXPECT_EQ(to, Arg(redirect, 4));
    EXPECT_EQ(0u, Arg(redirect, 5).find(L"HTTP/1.1 302 Found\r\n"));
    EXPECT_EQ(0u, Arg(redirect, 6).find(L"GET /go/poster HTTP/1.1\r\n"));
    // The request's id before; the new address's after.
    const auto requests = Calls(DISPID_OnRequest);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(IdOf(*requests[0]), IdOf(redirect));
    const LONG redirectedId = redirect.args[4].lVal;
    EXPECT_NE(IdOf(redirect), redirectedId);
    const auto responses = Calls(DISPID_OnResponse);
    ASSERT_FALSE(responses.empty());
    EXPECT_EQ(to, Arg(*responses.back(), 2));
    EXPECT_EQ(redirectedId, IdOf(*responses.back()));
    EXPECT_EQ(redirectedId, IdOf(*Calls(DISPID_OnDataRecieved).back()));
}

TEST_F(ProtocolWrapperTest, AFailureIsRaisedBeforeTheBrowserLearnsIt) {
    // A port where nothing listens.
    std::string closed;
    {
        TestHttpServer gone;
        closed = gone.Url("/down.js");
    }
    InWindow([&](HWND window) {
        Monitor(static_cast<LONG>(reinterpret_cast<std::uintptr_t>(window)), false);
        Browser browser(log_);
        browser.window = window;
        ASSERT_TRUE(browser.Run(closed));
        EXPECT_TRUE(FAILED(browser.result));
        EXPECT_EQ(12029u, browser.error);
        const auto errors = Calls(DISPID_OnError);
        ASSERT_EQ(1u, errors.size());
        EXPECT_EQ(utf8::ToWide(closed), Arg(*errors[0], 2));
        EXPECT_EQ(browser.result, errors[0]->args[1].lVal);
        EXPECT_EQ(12029, errors[0]->args[0].lVal);
        EXPECT_LE(static_cast<std::size_t>(errors[0] - log_.calls.data()) + 1,
                  browser.eventsAtStop);
        // Nothing about progress once the result was reported.
        for (const SinkCall* progress : Calls(DISPID_OnProgress)) EXPECT_LT(progress, errors[0]);
    });
}

TEST_F(ProtocolWrapperTest, RequestBodiesFromEachMedium) {
    server_.Respond(TestHttpReply::Plain("ok"));
    const std::string bytes("showurl=a&t=1\0\xff", 15);

    struct Case {
        const char* name;
        std::function<void(BINDINFO*)> fill;
        std::string sent;  // what the server is to receive
        std::function<void(const std::vector<BYTE>&)> check;
    };
    const std::vector<Case> cases = {
        {"global memory",
         [&](BINDINFO* info) {
             urlmontest::SetGlobalPostBody(info, bytes, static_cast<DWORD>(bytes.size()));
         },
         bytes,
         [&](const std::vector<BYTE>& post) {
             EXPECT_EQ(bytes, std::string(post.begin(), post.end()));
         }},
        {"global memory with a count past the block",
         [&](BINDINFO* info) {
             urlmontest::SetGlobalPostBody(info, bytes, static_cast<DWORD>(bytes.size()) + 4096);
         },
         bytes,
         [&](const std::vector<BYTE>& post) {
             EXPECT_EQ(bytes, std::string(post.begin(), post.end()));
         }},
        {"stream from its current position",
         [&](BINDINFO* info) {
             IStream* stream = nullptr;
             CreateStreamOnHGlobal(nullptr, TRUE, &stream);
             ULONG written = 0;
             stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
             LARGE_INTEGER at;
             at.QuadPart = 8;
             stream->Seek(at, STREAM_SEEK_SET, nullptr);
             info->dwBindVerb = BINDVERB_POST;
             info->stgmedData.tymed = TYMED_ISTREAM;
             info->stgmedData.pstm = stream;
         },
         bytes.substr(8),
         [&](const std::vector<BYTE>& post) {
             EXPECT_EQ(bytes.substr(8), std::string(post.begin(), post.end()));
         }},
        {"storage",
         [&](BINDINFO* info) {
             ILockBytes* array = nullptr;
             IStorage* storage = nullptr;
             CreateILockBytesOnHGlobal(nullptr, TRUE, &array);
             StgCreateDocfileOnILockBytes(array, STGM_CREATE | STGM_READWRITE, 0, &storage);
             array->Release();
             IStream* stream = nullptr;
             storage->CreateStream(L"form", STGM_CREATE | STGM_READWRITE, 0, 0, &stream);
             ULONG written = 0;
             stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
             stream->Release();
             info->dwBindVerb = BINDVERB_POST;
             info->stgmedData.tymed = TYMED_ISTORAGE;
             info->stgmedData.pstg = storage;
         },
         "",
         [&](const std::vector<BYTE>& post) {
             // The copy's bytes open again as the same storage.
             ILockBytes* array = nullptr;
             CreateILockBytesOnHGlobal(nullptr, TRUE, &array);
             ULONG written = 0;
             if (!post.empty())
                 array->WriteAt(ULARGE_INTEGER{}, post.data(), static_cast<ULONG>(post.size()),
                                &written);
             IStorage* opened = nullptr;
             ASSERT_EQ(S_OK,
                       StgOpenStorageOnILockBytes(array, nullptr, STGM_READ, nullptr, 0, &opened));
             IStream* stream = nullptr;
             ASSERT_EQ(S_OK, opened->OpenStream(L"form", nullptr, STGM_READ, 0, &stream));
             std::string back(64, '\0');
             ULONG read = 0;
             stream->Read(back.data(), 64, &read);
             back.resize(read);
             EXPECT_EQ(bytes, back);
             stream->Release();
             opened->Release();
             array->Release();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log_.Clear();
        InWindow([&](HWND window) {
            if (monitors_.empty())
                Monitor(static_cast<LONG>(reinterpret_cast<std::uintptr_t>(window)), false);
            else
                monitors_[0].mon->put_IEWindow(
                    static_cast<LONG>(reinterpret_cast<std::uintptr_t>(window)));
            Browser browser(log_);
            browser.window = window;
            browser.body = c.fill;
            ASSERT_TRUE(browser.Run(server_.Url("/up/downflv.php")));
        });
        const auto requests = Calls(DISPID_OnRequest);
        ASSERT_EQ(1u, requests.size());
        EXPECT_EQ(L"POST", Arg(*requests[0], 4));
        c.check(requests[0]->bytes[0]);
        // The body went out whole, however it was read for the event.
        EXPECT_EQ(c.sent, server_.Requests().back().body);
    }
}

TEST_F(ProtocolWrapperTest, ReleasingTheMonitorDuringALoadKeepsItUntilTheRequestEnds) {
    server_.Respond(TestHttpReply::Plain(std::string(300000, 'v')));
    InWindow([&](HWND window) {
        Monitor(static_cast<LONG>(reinterpret_cast<std::uintptr_t>(window)), false);
        Browser browser(log_);
        browser.window = window;
        IBinding* binding = nullptr;
        ASSERT_EQ(S_OK,
                  BindToUrl(utf8::ToWide(server_.Url("/media/v.flv")).c_str(), &browser, &binding));
        ASSERT_TRUE(
            ui::automation::PumpUntil([&] { return !Calls(DISPID_OnRequest).empty(); }, 10s));
        // The client lets go while the request still raises events.
        auto [mon, point, cookie] = monitors_.back();
        monitors_.pop_back();
        point->Release();
        mon->Release();
        ASSERT_TRUE(ui::automation::PumpUntil([&] { return browser.stopped; }, 20s));
        binding->Release();
        ui::automation::PumpFor(50ms);
        EXPECT_EQ(300000u, browser.received.size());
    });
    // The events went on to the end, and the object is gone with the request.
    ASSERT_FALSE(Calls(DISPID_OnDataRecieved).empty());
    EXPECT_EQ(VARIANT_TRUE, Calls(DISPID_OnDataRecieved).back()->args[0].boolVal);
    EXPECT_TRUE(httpmon::Objects().empty());
}

// The wrapper as an object: aggregation, its target, calls before it has one.
TEST(ProtocolWrapper, AggregationAndTarget) {
    struct Outer : IUnknown {
        IUnknown* inner = nullptr;
        int asked = 0;
        HRESULT QueryInterface(REFIID riid, void** object) override {
            ++asked;
            if (riid == IID_IUnknown) {
                *object = this;
                return S_OK;
            }
            return inner->QueryInterface(riid, object);
        }
        ULONG AddRef() override { return 2; }
        ULONG Release() override { return 1; }
    } outer;

    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CLASS_E_NOAGGREGATION,
              httpmon::CreateProtocolWrapper(&outer, IID_IInternetProtocol, &object));
    EXPECT_EQ(nullptr, object);
    ASSERT_EQ(S_OK, httpmon::CreateProtocolWrapper(&outer, IID_IUnknown,
                                                   reinterpret_cast<void**>(&outer.inner)));

    IInternetProtocol* protocol = nullptr;
    ASSERT_EQ(S_OK, outer.inner->QueryInterface(IID_IInternetProtocol,
                                                reinterpret_cast<void**>(&protocol)));
    // Its interfaces answer for the outer object.
    IUnknown* identity = nullptr;
    ASSERT_EQ(S_OK, protocol->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    EXPECT_EQ(static_cast<IUnknown*>(&outer), identity);
    EXPECT_GT(outer.asked, 0);

    // No target yet: every call answers E_UNEXPECTED, and so do the target's
    // optional interfaces.
    BYTE buffer[4];
    ULONG read = 0;
    EXPECT_EQ(E_UNEXPECTED, protocol->Read(buffer, 4, &read));
    EXPECT_EQ(E_UNEXPECTED, protocol->Start(L"http://a.test/", nullptr, nullptr, 0, 0));
    EXPECT_EQ(E_UNEXPECTED, protocol->Terminate(0));
    IUnknown* info = nullptr;
    EXPECT_EQ(E_UNEXPECTED,
              outer.inner->QueryInterface(IID_IWinInetHttpInfo, reinterpret_cast<void**>(&info)));

    httpmon::IWrapperTarget* target = nullptr;
    ASSERT_EQ(S_OK, outer.inner->QueryInterface(httpmon::IID_IWrapperTarget,
                                                reinterpret_cast<void**>(&target)));
    EXPECT_EQ(E_POINTER, target->SetTarget(nullptr));
    // Something that is no protocol is refused; a protocol is taken once.
    PageObject notAProtocol;
    EXPECT_EQ(E_NOINTERFACE, target->SetTarget(&notAProtocol));
    IClassFactory* system = nullptr;
    CoInitialize(nullptr);
    IInternetSession* session = nullptr;
    ASSERT_EQ(S_OK, CoInternetGetSession(0, &session, 0));
    ASSERT_EQ(S_OK, CoGetClassObject(CLSID_HttpProtocol, CLSCTX_ALL, nullptr, IID_IClassFactory,
                                     reinterpret_cast<void**>(&system)));
    IUnknown* real = nullptr;
    ASSERT_EQ(S_OK, system->CreateInstance(nullptr, IID_IInternetProtocolRoot,
                                           reinterpret_cast<void**>(&real)));
    EXPECT_EQ(S_OK, target->SetTarget(real));
    EXPECT_EQ(E_UNEXPECTED, target->SetTarget(real));
    ASSERT_EQ(S_OK,
              outer.inner->QueryInterface(IID_IWinInetHttpInfo, reinterpret_cast<void**>(&info)));
    // Start checks its arguments before the target sees them.
    EXPECT_EQ(E_POINTER, protocol->Start(L"http://a.test/", nullptr, nullptr, 0, 0));
    info->Release();
    real->Release();
    system->Release();
    session->Release();
    target->Release();
    protocol->Release();
    outer.inner->Release();
}

}  // namespace

namespace {

// The order of forwarding and raising, seen from both sides of the wrapper:
// a protocol object and a binding of our own that note, at each call, how
// many events had been raised by then.
struct Scripted final : IInternetProtocol, IWinInetHttpInfo {
    IInternetProtocolSink* sink = nullptr;
    std::vector<std::pair<HRESULT, std::string>> reads;
    ULONG refs = 1;

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IInternetProtocolRoot ||
            riid == IID_IInternetProtocol)
            *object = static_cast<IInternetProtocol*>(this);
        else if (riid == IID_IWinInetInfo || riid == IID_IWinInetHttpInfo)
            *object = static_cast<IWinInetHttpInfo*>(this);
        else
            return E_NOINTERFACE;
        ++refs;
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT Start(LPCWSTR, IInternetProtocolSink* s, IInternetBindInfo*, DWORD,
                  HANDLE_PTR) override {
        if (!s) return E_POINTER;
        sink = s;
        sink->AddRef();
        return S_OK;
    }
    HRESULT Continue(PROTOCOLDATA*) override { return S_OK; }
    HRESULT Abort(HRESULT, DWORD) override { return S_OK; }
    HRESULT Terminate(DWORD) override {
        if (sink) sink->Release();
        sink = nullptr;
        return S_OK;
    }
    HRESULT Suspend() override { return S_OK; }
    HRESULT Resume() override { return S_OK; }
    HRESULT Read(void* buffer, ULONG, ULONG* read) override {
        auto [hr, bytes] = reads.front();
        reads.erase(reads.begin());
        std::memcpy(buffer, bytes.data(), bytes.size());
        *read = static_cast<ULONG>(bytes.size());
        return hr;
    }
    HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_FAIL; }
    HRESULT LockRequest(DWORD) override { return S_OK; }
    HRESULT UnlockRequest() override { return S_OK; }
    HRESULT QueryOption(DWORD, LPVOID, DWORD*) override { return E_FAIL; }
    HRESULT QueryInfo(DWORD, LPVOID, DWORD* size, DWORD*, DWORD*) override {
        *size = 0;
        return HRESULT_FROM_WIN32(ERROR_HTTP_HEADER_NOT_FOUND);
    }
};

struct Binding final : IInternetProtocolSink,
                       IInternetBindInfo,
                       IServiceProvider,
                       IHttpNegotiate,
                       IWinInetHttpInfo {
    explicit Binding(const CallLog& log) : log(log) {}
    const CallLog& log;
    bool answersHttpInfo = false;
    ULONG refs = 1;
    // "ReportResult@2": the call, and how many events came before it.
    std::vector<std::string> seen;

    void Note(const char* call) { seen.push_back(call + ("@" + std::to_string(log.calls.size()))); }

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IInternetProtocolSink)
            *object = static_cast<IInternetProtocolSink*>(this);
        else if (riid == IID_IInternetBindInfo)
            *object = static_cast<IInternetBindInfo*>(this);
        else if (riid == IID_IServiceProvider)
            *object = static_cast<IServiceProvider*>(this);
        else if (riid == IID_IWinInetHttpInfo && answersHttpInfo)
            *object = static_cast<IWinInetHttpInfo*>(this);
        else
            return E_NOINTERFACE;
        ++refs;
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT Switch(PROTOCOLDATA*) override { return S_OK; }
    HRESULT ReportProgress(ULONG, LPCWSTR) override {
        Note("ReportProgress");
        return S_OK;
    }
    HRESULT ReportData(DWORD, ULONG, ULONG) override {
        Note("ReportData");
        return S_OK;
    }
    HRESULT ReportResult(HRESULT, DWORD, LPCWSTR) override {
        Note("ReportResult");
        return S_OK;
    }
    HRESULT GetBindInfo(DWORD*, BINDINFO*) override { return S_OK; }
    HRESULT GetBindString(ULONG, LPOLESTR* strings, ULONG, ULONG* fetched) override {
        const std::wstring url = L"http://w.test/a";
        strings[0] = static_cast<LPOLESTR>(CoTaskMemAlloc((url.size() + 1) * sizeof(wchar_t)));
        std::memcpy(strings[0], url.c_str(), (url.size() + 1) * sizeof(wchar_t));
        *fetched = 1;
        return S_OK;
    }
    HRESULT QueryService(REFGUID service, REFIID riid, void** object) override {
        if (service != IID_IHttpNegotiate || riid != IID_IHttpNegotiate) return E_NOINTERFACE;
        *object = static_cast<IHttpNegotiate*>(this);
        ++refs;
        return S_OK;
    }
    HRESULT BeginningTransaction(LPCWSTR, LPCWSTR, DWORD, LPWSTR* additional) override {
        Note("BeginningTransaction");
        *additional = nullptr;
        return S_OK;
    }
    HRESULT OnResponse(DWORD, LPCWSTR, LPCWSTR, LPWSTR* additional) override {
        *additional = nullptr;
        return S_OK;
    }
    HRESULT QueryOption(DWORD, LPVOID, DWORD*) override { return E_FAIL; }
    HRESULT QueryInfo(DWORD, LPVOID, DWORD* size, DWORD*, DWORD*) override {
        *size = 0;
        return HRESULT_FROM_WIN32(ERROR_HTTP_HEADER_NOT_FOUND);
    }
};

TEST_F(ProtocolWrapperTest, EventsComeBeforeOrAfterEachForwardedCallAsTheyShould) {
    Monitor(0, true);
    Scripted target;
    Binding binding(log_);
    IUnknown* wrapper = nullptr;
    ASSERT_EQ(S_OK, httpmon::CreateProtocolWrapper(nullptr, IID_IUnknown,
                                                   reinterpret_cast<void**>(&wrapper)));
    httpmon::IWrapperTarget* setter = nullptr;
    wrapper->QueryInterface(httpmon::IID_IWrapperTarget, reinterpret_cast<void**>(&setter));
    ASSERT_EQ(S_OK, setter->SetTarget(static_cast<IInternetProtocol*>(&target)));
    setter->Release();
    IInternetProtocol* protocol = nullptr;
    wrapper->QueryInterface(IID_IInternetProtocol, reinterpret_cast<void**>(&protocol));

    ASSERT_EQ(S_OK, protocol->Start(L"http://w.test/a", &binding, &binding, 0, 0));
    ASSERT_NE(nullptr, target.sink);
    IServiceProvider* services = nullptr;
    ASSERT_EQ(S_OK, target.sink->QueryInterface(IID_IServiceProvider,
                                                reinterpret_cast<void**>(&services)));
    IHttpNegotiate* negotiate = nullptr;
    ASSERT_EQ(S_OK, services->QueryService(IID_IHttpNegotiate, IID_IHttpNegotiate,
                                           reinterpret_cast<void**>(&negotiate)));
    LPWSTR additional = nullptr;
    // Claimed here: ConfirmRequest, then GetIServiceProviderOnStart, both after
    // the browser's own negotiation.
    EXPECT_EQ(S_OK, negotiate->BeginningTransaction(L"http://w.test/a", nullptr, 0, &additional));
    EXPECT_EQ(S_OK, target.sink->ReportProgress(BINDSTATUS_SENDINGREQUEST, L"w.test"));
    // The binding does not answer IWinInetHttpInfo: no progress event.
    EXPECT_EQ(S_OK, target.sink->ReportData(BSCF_FIRSTDATANOTIFICATION, 3, 5));
    binding.answersHttpInfo = true;
    EXPECT_EQ(S_OK, target.sink->ReportData(BSCF_INTERMEDIATEDATANOTIFICATION, 5, 5));

    target.reads = {{E_PENDING, ""}, {S_OK, "abc"}, {S_FALSE, "de"}};
    BYTE buffer[16];
    ULONG read = 0;
    EXPECT_EQ(E_PENDING, protocol->Read(buffer, sizeof buffer, &read));
    EXPECT_EQ(S_OK, protocol->Read(buffer, sizeof buffer, &read));
    EXPECT_EQ(S_FALSE, protocol->Read(buffer, sizeof buffer, &read));
    EXPECT_EQ(2u, read);

    EXPECT_EQ(S_OK, target.sink->ReportResult(INET_E_CANNOT_CONNECT, 12029, nullptr));
    EXPECT_EQ(S_OK, target.sink->ReportData(BSCF_LASTDATANOTIFICATION, 5, 5));  // after the result

    std::vector<DISPID> members;
    for (const auto& call : log_.calls) members.push_back(call.member);
    // The scripted protocol answers IWinInetHttpInfo: OnRequest and OnError
    // are raised.
    EXPECT_EQ((std::vector<DISPID>{DISPID_ConfirmRequest, DISPID_GetIServiceProviderOnStart,
                                   DISPID_OnRequest, DISPID_OnProgress, DISPID_OnDataRecieved,
                                   DISPID_OnDataRecieved, DISPID_OnDataRecieved, DISPID_OnError}),
              members);
    // Forwarded first: negotiation, progress. Raised first: data report,
    // result.
    EXPECT_EQ(
        (std::vector<std::string>{"BeginningTransaction@0", "ReportProgress@2", "ReportData@3",
                                  "ReportData@4", "ReportResult@8", "ReportData@8"}),
        binding.seen);
    const auto data = Calls(DISPID_OnDataRecieved);
    EXPECT_TRUE(data[0]->bytes[1].empty());
    EXPECT_EQ(VARIANT_FALSE, data[0]->args[0].boolVal);
    EXPECT_EQ(VARIANT_FALSE, data[1]->args[0].boolVal);
    EXPECT_EQ(VARIANT_TRUE, data[2]->args[0].boolVal);
    EXPECT_EQ(12029, Calls(DISPID_OnError)[0]->args[0].lVal);

    // The protocol lets go of the sink half: the wrapper lets go of the
    // binding at once, though the wrapper itself is still held.
    negotiate->Release();
    services->Release();
    const ULONG bindingRefs = binding.refs;
    protocol->Terminate(0);
    EXPECT_LT(binding.refs, bindingRefs);
    EXPECT_EQ(1u, binding.refs);
    protocol->Release();
    wrapper->Release();
    EXPECT_EQ(1u, target.refs);
}

}  // namespace

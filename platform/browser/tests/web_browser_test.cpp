// The control against a local HTTP server: what a page makes it fetch, with
// which Referer, and that hostile pages end within their limits while the
// user-interface thread keeps running.
#include <browser/web_browser.h>
#include <com/activation.h>
#include <gtest/gtest.h>
#include <kernel/utf8.h>
#include <test_http_server.h>
#include <ui/activex.h>
#include <ui/window.h>
#include <urlmon/urlmon.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "browser_host.h"
#include "forwarding_protocol.h"

using namespace browsertest;
using testsupport::TestHttpReply;
using testsupport::TestHttpRequest;
using testsupport::TestHttpServer;

namespace {

// Plain replies with a Content-Type added: HTML for documents and text/css for sheets.
TestHttpReply Html(std::string body) {
    auto reply = TestHttpReply::Plain(std::move(body));
    reply.headers.push_back({"Content-Type", "text/html; charset=utf-8"});
    return reply;
}

TestHttpReply Css(std::string body) {
    auto reply = TestHttpReply::Plain(std::move(body));
    reply.headers.push_back({"Content-Type", "text/css"});
    return reply;
}

// Serves fixed bodies by path; everything else is a small image.
class Site {
public:
    // The handler looks up the target with its query stripped, so /a?x and /a share a reply, and
    // it returns a copy of the stored reply. Any path not set gets a small GIF body, so every
    // other part the control asks for gets a reply.
    Site() {
        server_.SetHandler([this](const TestHttpRequest& request) {
            const std::string path = request.target.substr(0, request.target.find('?'));
            auto it = pages_.find(path);
            if (it != pages_.end()) return it->second;
            auto reply = TestHttpReply::Plain("GIF89a");
            reply.headers.push_back({"Content-Type", "image/gif"});
            return reply;
        });
    }
    void Set(const std::string& path, TestHttpReply reply) { pages_[path] = std::move(reply); }
    std::string Url(const std::string& path) const { return server_.Url(path); }
    std::wstring WideUrl(const std::string& path) const {
        const std::string url = Url(path);
        return std::wstring(url.begin(), url.end());
    }
    // Paths requested, with how often.
    std::map<std::string, int> Paths() const {
        // Keyed by the full target, query included, so only identical targets add up.
        std::map<std::string, int> out;
        for (const auto& r : server_.Requests()) ++out[r.target];
        return out;
    }
    std::vector<TestHttpRequest> Requests() const { return server_.Requests(); }
    // Referer of the first request for exactly this target. "<not requested>" keeps a missing
    // request apart from one sent with an empty Referer.
    std::string RefererOf(const std::string& target) const {
        for (const auto& r : server_.Requests())
            if (r.target == target) return r.Header("Referer");
        return "<not requested>";
    }

private:
    std::map<std::string, TestHttpReply> pages_;
    TestHttpServer server_;
};

TEST(WebBrowser, LoadsThePageAndEveryPartOnceWithTheDocumentAsReferer) {
    Site site;
    // The page names one image twice and has non-http parts. It frames itself and a frame that
    // frames itself. Both sheets name bg.png, once relative to /s/ and once absolute.
    site.Set("/v/page.html", Html(R"html(<html><head>
<link rel="stylesheet" href="/s/site.css"><script src="/s/player.js"></script>
<link rel="icon" href="/favicon.ico"></head>
<body style="background:url(/i/body.png)"><img src="/i/logo.png"><img src="/i/logo.png#again">
<img src="file:///etc/passwd"><img src="data:image/gif;base64,R0lGODlh"><script src="javascript:x()"></script>
<video src="/m/clip.flv" poster="/i/poster.png"></video>
<iframe src="/v/frame.html"></iframe><iframe src="/v/page.html"></iframe>
</body></html>)html"));
    site.Set("/s/site.css", Css("@import '/s/more.css'; h1 { background: url(../i/bg.png) }"));
    site.Set("/s/more.css", Css("p { background: url('/i/from-import.png') } a{b:url(/i/bg.png)}"));
    site.Set("/v/frame.html",
             Html("<body><img src='/i/ad.gif'><iframe src='/v/frame.html'></iframe></body>"));

    WithBrowser([&](const Hosted& b) {
        ASSERT_EQ(Navigate(b.control, site.WideUrl("/v/page.html")), S_OK);
        const Wait wait = WaitUntilIdle(b, 30s);
        ASSERT_TRUE(wait.idle);
        EXPECT_EQ(LocationUrl(b.control), site.WideUrl("/v/page.html"));

        // Each http part once. The #again copy, the file:, data: and javascript: parts, the page
        // as its own frame and the frame inside itself are not fetched. bg.png is fetched once
        // although both sheets name it.
        const std::map<std::string, int> expected = {
            {"/v/page.html", 1}, {"/s/site.css", 1},   {"/s/player.js", 1},
            {"/favicon.ico", 1}, {"/i/body.png", 1},   {"/i/logo.png", 1},
            {"/m/clip.flv", 1},  {"/i/poster.png", 1}, {"/v/frame.html", 1},
            {"/s/more.css", 1},  {"/i/bg.png", 1},     {"/i/from-import.png", 1},
            {"/i/ad.gif", 1},
        };
        EXPECT_EQ(site.Paths(), expected);

        const std::string page = site.Url("/v/page.html");
        const std::string frame = site.Url("/v/frame.html");
        EXPECT_EQ(site.RefererOf("/v/page.html"), "");
        // more.css and from-import.png, named only by sheets, carry the page's address as Referer,
        // not the sheet's. Only the frame's own image carries the frame's address.
        for (const char* part : {"/s/site.css", "/s/player.js", "/i/logo.png", "/m/clip.flv",
                                 "/s/more.css", "/i/from-import.png", "/v/frame.html"})
            EXPECT_EQ(site.RefererOf(part), page) << part;
        EXPECT_EQ(site.RefererOf("/i/ad.gif"), frame);
        // Every request, documents and parts alike, sends this language and a Mozilla-style
        // User-Agent.
        for (const auto& r : site.Requests()) {
            EXPECT_EQ(r.Header("Accept-Language"), "zh-CN") << r.target;
            EXPECT_NE(r.Header("User-Agent").find("Mozilla/"), std::string::npos) << r.target;
        }
        // The frame has a window of its own under the content window.
        EXPECT_NE(GetTopWindow(b.content), nullptr);
    });
}

// What a namespace handler learns from a request's binding: the window it is
// made for and the page object that made it. The handler passes every request
// on to the built-in protocol unchanged, so the pages load for real.
struct Asked {
    // Set by IWindowForBindingUI::GetWindow; stays null when the sink offers no such service.
    HWND window = nullptr;
    IUnknown* page = nullptr;  // identity only; held so that no other object takes its place
};

// Wraps a built-in http protocol object. Start records who asked and then passes the call to the
// wrapped target, which does the loading.
class Spy final : public urlmontest::ForwardingProtocol {
public:
    Spy(IInternetProtocol* target, std::map<std::string, Asked>& asked, std::mutex& mutex)
        : ForwardingProtocol(target), asked_(asked), mutex_(mutex) {}
    // Only the protocol interfaces answer with the wrapper itself. Any other interface comes
    // straight from the target, so calls through it bypass the wrapper.
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IInternetProtocolRoot ||
            riid == IID_IInternetProtocol) {
            *object = static_cast<IInternetProtocol*>(this);
            AddRef();
            return S_OK;
        }
        return target_->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return ++refs_; }
    // refs_ starts at 1 for the creator. The last Release drops the wrapped target and deletes the
    // wrapper.
    ULONG Release() override {
        const ULONG left = --refs_;
        if (!left) {
            target_->Release();
            delete this;
        }
        return left;
    }
    HRESULT Start(LPCWSTR url, IInternetProtocolSink* sink, IInternetBindInfo* info, DWORD flags,
                  HANDLE_PTR reserved) override {
        // Through the sink's service provider, looks up the window the binding is made for and the
        // object that answers IHTMLWindow2 as IUnknown. Either stays null when its lookup fails.
        // The page reference from QueryService is kept in the map and released later.
        Asked asked;
        IServiceProvider* services = nullptr;
        if (SUCCEEDED(
                sink->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&services)))) {
            IWindowForBindingUI* window = nullptr;
            if (SUCCEEDED(services->QueryService(IID_IWindowForBindingUI, IID_IWindowForBindingUI,
                                                 reinterpret_cast<void**>(&window)))) {
                window->GetWindow(IID_IWindowForBindingUI, &asked.window);
                window->Release();
            }
            services->QueryService(IID_IHTMLWindow2, IID_IUnknown,
                                   reinterpret_cast<void**>(&asked.page));
            services->Release();
        }
        {
            // The map is shared with the test, which reads it under the same mutex.
            std::lock_guard lock(mutex_);
            const std::string path = utf8::FromWide(url);
            Asked& entry = asked_[path.substr(path.find('/', path.find("//") + 2))];
            if (entry.page) entry.page->Release();
            entry = asked;
        }
        return target_->Start(url, sink, info, flags, reserved);
    }

private:
    std::atomic<ULONG> refs_{1};
    std::map<std::string, Asked>& asked_;
    std::mutex& mutex_;
};

// The factory lives on the test's stack and its AddRef and Release keep no count. Its lifetime is
// the test's scope, so it is unregistered before the test returns.
class SpyFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = this;
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // Makes a fresh built-in http protocol per request and wraps it. The wrapper's creation
    // reference is dropped after QueryInterface, so on success the caller holds the only
    // reference, and on failure the wrapper deletes itself.
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        IInternetProtocol* target = nullptr;
        const HRESULT hr =
            CoCreateInstance(CLSID_HttpProtocol, nullptr, CLSCTX_ALL, IID_IInternetProtocol,
                             reinterpret_cast<void**>(&target));
        if (FAILED(hr)) return hr;
        auto* spy = new Spy(target, asked, mutex);
        const HRESULT result = spy->QueryInterface(riid, object);
        spy->Release();
        return result;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

    std::map<std::string, Asked> asked;  // by path
    std::mutex mutex;
};

TEST(WebBrowser, EachDocumentBindsWithItsOwnWindowAndPageObject) {
    Site site;
    site.Set("/top.html", Html("<img src='/top.png'><iframe src='/frame.html'></iframe>"));
    site.Set("/frame.html", Html("<img src='/frame.png'><iframe src='/inner.html'></iframe>"));
    site.Set("/inner.html", Html("<img src='/inner.png'>"));
    SpyFactory spy;
    IInternetSession* session = nullptr;
    ASSERT_EQ(CoInternetGetSession(0, &session, 0), S_OK);
    // Registers the factory for http in this process's session, so http loads made here go through
    // a Spy until it is unregistered.
    ASSERT_EQ(session->RegisterNameSpace(&spy, CLSID_NULL, L"http", 0, nullptr, 0), S_OK);
    WithBrowser([&](const Hosted& b) {
        ASSERT_EQ(Navigate(b.control, site.WideUrl("/top.html")), S_OK);
        ASSERT_TRUE(WaitUntilIdle(b, 30s).idle);
        std::lock_guard lock(spy.mutex);
        // Three documents and their three images, one entry per path.
        ASSERT_EQ(spy.asked.size(), 6u);
        const Asked top = spy.asked["/top.html"], frame = spy.asked["/frame.html"],
                    inner = spy.asked["/inner.html"];
        // The top document binds with the content window, each frame with a window under its
        // parent document's window, and each document with its own page object.
        EXPECT_EQ(top.window, b.content);
        EXPECT_EQ(GetParent(frame.window), b.content);
        EXPECT_EQ(GetParent(inner.window), frame.window);
        for (const Asked* document : {&top, &frame, &inner}) EXPECT_NE(document->page, nullptr);
        EXPECT_NE(top.page, frame.page);
        EXPECT_NE(frame.page, inner.page);
        // A document's parts bind as the document does.
        for (const auto& [part, document] :
             {std::pair{"/top.png", top}, std::pair{"/frame.png", frame},
              std::pair{"/inner.png", inner}}) {
            EXPECT_EQ(spy.asked[part].window, document.window) << part;
            EXPECT_EQ(spy.asked[part].page, document.page) << part;
        }
    });
    // Unregistered before the factory goes out of scope; the page references Start kept are
    // released afterwards.
    EXPECT_EQ(session->UnregisterNameSpace(&spy, L"http"), S_OK);
    session->Release();
    for (auto& [path, asked] : spy.asked)
        if (asked.page) asked.page->Release();
}

TEST(WebBrowser, FramesNestThreeDeepAndNeverLoadAnAncestor) {
    Site site;
    // /d0 holds /d1 holds /d2 ... ; /d2 also names /d1 (its parent) and /d0.
    for (int i = 0; i < 6; ++i) {
        std::string body = "<iframe src='/d" + std::to_string(i + 1) + ".html'></iframe>";
        if (i == 2) body += "<iframe src='/d1.html'></iframe><frame src='/d0.html'>";
        site.Set("/d" + std::to_string(i) + ".html", Html(body));
    }
    WithBrowser([&](const Hosted& b) {
        ASSERT_EQ(Navigate(b.control, site.WideUrl("/d0.html")), S_OK);
        ASSERT_TRUE(WaitUntilIdle(b, 30s).idle);
        // Only d0 through d3 load, which is three frame levels under the top document; d4 is not
        // fetched. d2's references to its ancestors d1 and d0 do not load them again.
        EXPECT_EQ(site.Paths(),
                  (std::map<std::string, int>{
                      {"/d0.html", 1}, {"/d1.html", 1}, {"/d2.html", 1}, {"/d3.html", 1}}));
        // The deepest loaded frame sends its parent's address as Referer.
        EXPECT_EQ(site.RefererOf("/d3.html"), site.Url("/d2.html"));
    });
}

TEST(WebBrowser, NavigateFromAnotherThreadRunsOnTheUiThreadWithItsHeadersAndBody) {
    Site site;
    site.Set("/a.html", Html("<img src='/a.png'>"));
    WithBrowser([&](const Hosted& b) {
        HRESULT hr = E_FAIL;
        // Already percent-encoded, so the body must arrive byte for byte as given.
        const std::string form = "q=%E8%A7%86&n=1";
        std::thread worker(
            [&] { hr = Navigate(b.control, site.WideUrl("/a.html"), L"X-Check: yes\r\n", &form); });
        // Joined before any pumping, so Navigate has to return while the UI thread is blocked in
        // join.
        worker.join();
        EXPECT_EQ(hr, S_OK);
        ASSERT_TRUE(WaitUntilIdle(b, 30s).idle);
        EXPECT_EQ(site.Paths(), (std::map<std::string, int>{{"/a.html", 1}, {"/a.png", 1}}));
        // The page is posted with the extra header and the form body; its image is an ordinary
        // GET.
        for (const auto& r : site.Requests()) {
            if (r.target != "/a.html") {
                EXPECT_EQ(r.method, "GET");
                continue;
            }
            EXPECT_EQ(r.method, "POST");
            EXPECT_EQ(r.body, form);
            EXPECT_EQ(r.Header("X-Check"), "yes");
            EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
        }
    });
}

TEST(WebBrowser, AtMostSixRequestsPerHostAndSixteenInAll) {
    // Five servers (five hosts by their ports), each answering slowly and
    // counting how many requests it holds at once, alone and with the others.
    std::atomic<int> inAll{0}, mostInAll{0};
    struct Counted {
        TestHttpServer server;
        std::atomic<int> now{0}, most{0};
    };
    std::vector<std::unique_ptr<Counted>> hosts;
    for (int i = 0; i < 5; ++i) hosts.push_back(std::make_unique<Counted>());
    std::string page;
    // Forty images, spread by i % 5 so each host gets eight, all named in one page that the first
    // host serves: 41 requests in all.
    for (int i = 0; i < 40; ++i)
        page += "<img src='" + hosts[i % 5]->server.Url("/i" + std::to_string(i) + ".gif") + "'>";
    for (auto& h : hosts) {
        Counted* c = h.get();
        // The page is captured by copy once it is fully built. Every host answers /page.html, but
        // only the first host is navigated to.
        c->server.SetHandler([&, c, page](const TestHttpRequest& request) {
            if (request.target == "/page.html") return Html(page);
            // Raises most to value unless it already holds at least that. A failed
            // compare-exchange reloads seen, and the loop tries again.
            auto raise = [](std::atomic<int>& most, int value) {
                for (int seen = most; value > seen && !most.compare_exchange_weak(seen, value);) {
                }
            };
            raise(c->most, ++c->now);
            raise(mostInAll, ++inAll);
            // Holding each request 100 ms makes requests overlap, so the counters see how many the
            // control keeps open at once.
            std::this_thread::sleep_for(100ms);
            --c->now;
            --inAll;
            return TestHttpReply::Plain("GIF89a");
        });
    }
    WithBrowser([&](const Hosted& b) {
        const std::string url = hosts[0]->server.Url("/page.html");
        ASSERT_EQ(Navigate(b.control, std::wstring(url.begin(), url.end())), S_OK);
        ASSERT_TRUE(WaitUntilIdle(b, 60s).idle);
    });
    std::size_t requests = 0;
    for (auto& h : hosts) {
        requests += h->server.Requests().size();
        EXPECT_LE(h->most, browser::kMaxConnectionsPerHost);
    }
    EXPECT_EQ(requests, 41u);
    EXPECT_LE(mostInAll, browser::kMaxRequestsPerNavigation);
    EXPECT_GT(mostInAll, browser::kMaxConnectionsPerHost);  // hosts are served side by side
}

TEST(WebBrowser, ANewNavigationCancelsTheLoadsOfThePreviousOne) {
    Site site;
    // The stalled reply keeps the first load running, which the Busy check after 300 ms confirms,
    // so the second Navigate has to cancel it.
    site.Set("/stall.html", TestHttpReply::Stall("<html><body>" + std::string(4096, ' '), 12));
    site.Set("/b.html", Html("<img src='/b.png'>"));
    WithBrowser([&](const Hosted& b) {
        ASSERT_EQ(Navigate(b.control, site.WideUrl("/stall.html")), S_OK);
        ui::automation::PumpFor(300ms);
        EXPECT_TRUE(Busy(b.control));
        ASSERT_EQ(Navigate(b.control, site.WideUrl("/b.html")), S_OK);
        const Wait wait = WaitUntilIdle(b, 30s);
        ASSERT_TRUE(wait.idle);
        EXPECT_LT(wait.took, 10s);
        // The stalled page was asked for once and not again; the new page and its image complete.
        EXPECT_EQ(site.Paths(),
                  (std::map<std::string, int>{{"/stall.html", 1}, {"/b.html", 1}, {"/b.png", 1}}));
        // about:blank loads nothing and leaves the control idle.
        ASSERT_EQ(Navigate(b.control, L"about:blank"), S_OK);
        EXPECT_FALSE(Busy(b.control));
        EXPECT_EQ(LocationUrl(b.control), L"about:blank");
        ui::automation::PumpFor(200ms);
        // After pumping, the count is still the three requests above: about:blank added none.
        EXPECT_EQ(site.Requests().size(), 3u);
    });
}

// Hostile pages: each ends within its limits, and the user-interface thread
// is never held up for long while the page is parsed.
TEST(WebBrowser, HostilePagesEndWithinTheirLimits) {
    // Plain repetition, without the html and body wrapper used in the parsing test.
    auto repeat = [](const std::string& unit, std::size_t n) {
        std::string s;
        s.reserve(unit.size() * n);
        for (std::size_t i = 0; i < n; ++i) s += unit;
        return s;
    };
    std::string images;
    for (int i = 0; i < 10000; ++i) images += "<img src='/i/" + std::to_string(i) + ".png'>";
    struct Case {
        const char* name;
        TestHttpReply page;
        std::size_t requests;  // the page's own included
    };
    // A 302 whose Location is rewritten below to each case's own server, so /page redirects to
    // itself.
    auto redirect = TestHttpReply::Plain("", 302, "Found");
    Site site;
    redirect.headers.push_back({"Location", site.Url("/page")});
    // Counts: a page past kMaxParsedBytes is fetched but none of its parts, and ten thousand
    // images stop at 1,000 parts plus the page. The tag cases each reach their closing image, and
    // only /ok.png passes the scheme rules. The redirect loop is allowed at most 21 requests.
    const Case cases[] = {
        {"document over 16 MiB is not parsed",
         Html("<img src='/never.png'>" + std::string(browser::kMaxParsedBytes, ' ')), 1},
        {"ten thousand images: 1,000 parts", Html("<body>" + images), 1001},
        {"100,000 unclosed tags", Html(repeat("<div><b>", 100000) + "<img src='/after.png'>"), 2},
        // Seconds of parsing, which must not be spent on the UI thread.
        {"two megabytes of paragraphs", Html(repeat("<p>x", 500000) + "<img src='/after.png'>"), 2},
        {"redirect loop", redirect, 21},
        {"file: and data: parts",
         Html("<img src='file:///etc/passwd'><img src='data:image/gif;base64,R0lG'>"
              "<script src='javascript:alert(1)'></script><iframe src='about:blank'></iframe>"
              "<link rel=stylesheet href='ftp://x.test/a.css'><img src='/ok.png'>"),
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server for each case, so each case's requests are counted alone.
        Site hostile;
        // Copied because cases is const; the Location header is pointed at this server's /page.
        auto page = c.page;
        for (auto& [name, value] : page.headers)
            if (name == "Location") value = hostile.Url("/page");
        hostile.Set("/page", page);
        WithBrowser([&](const Hosted& b) {
            ASSERT_EQ(Navigate(b.control, hostile.WideUrl("/page")), S_OK);
            const Wait wait = WaitUntilIdle(b, 90s);
            EXPECT_TRUE(wait.idle);
            EXPECT_LT(wait.longestStall, 1s);
            const auto requests = hostile.Requests();
            // A redirect loop may stop before the bound, so only an upper limit is checked there;
            // every other case has an exact count.
            if (std::string(c.name) == "redirect loop")
                EXPECT_LE(requests.size(), c.requests);
            else
                EXPECT_EQ(requests.size(), c.requests);
            std::set<std::string> targets;
            for (const auto& r : requests) targets.insert(r.target);
            // Each redirect hop asks for /page again, so that case is left out of the duplicate
            // check.
            if (c.requests > 1 && std::string(c.name) != "redirect loop") {
                EXPECT_EQ(targets.size(), requests.size()) << "a part was fetched twice";
            }
        });
    }
}

}  // namespace

// A binding client for the tests: records every callback as a line of text,
// answers IHttpNegotiate (with extra headers to add) and
// IWindowForBindingUI, and pumps the calling thread's tasks until the
// binding has stopped.
#pragma once

#include <urlmon/urlmon.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace urlmontest {

// A POST whose body lies in a new global memory block, as a binding client
// hands it over; `count` is the size the record states (the body's own size
// unless a test states more).
void SetGlobalPostBody(BINDINFO* info, const std::string& body, DWORD count);

class TestClient final : public IBindStatusCallback,
                         public IHttpNegotiate,
                         public IWindowForBindingUI {
public:
    TestClient() = default;

    // Headers BeginningTransaction hands back ("Referer: ...\r\n").
    std::wstring extraHeaders;
    // POST body; empty: GET. With postStream set, the body is handed over in
    // that stream instead (from where it stands).
    std::string postBody;
    IStream* postStream = nullptr;
    // Called in OnProgress, with the binding, before the line is recorded.
    std::function<void(ULONG status, LPCWSTR text)> onProgress;
    // Called in OnStopBinding.
    std::function<void()> onStop;

    // Called in OnDataAvailable; with keepBody false only bodyBytes counts.
    std::function<void()> onData;
    bool keepBody = true;

    std::vector<std::string> lines;  // "progress 11 <text>", "response 200", ...
    std::string body;
    unsigned long long bodyBytes = 0;
    bool stopped = false;
    int stopCount = 0;
    HRESULT result = S_OK;
    DWORD error = 0;
    IBinding* binding = nullptr;

    ~TestClient() {
        if (binding) binding->Release();
    }

    // Starts the binding and pumps until it stops or `timeout` passes; once
    // it has stopped, the tasks still queued for it are run too, so that no
    // task holds it any more.
    HRESULT Run(const std::string& url, std::chrono::seconds timeout = std::chrono::seconds(20));
    HRESULT Start(const std::string& url);
    bool Pump(std::chrono::seconds timeout);

    // Statuses reported, as "progress <n>" lines without texts.
    std::vector<ULONG> Statuses() const;
    std::string CurrentUrl();
    // QueryInfo on the binding, as text; "<missing>" for an absent header.
    std::string Query(DWORD option);

    // IUnknown: never freed by counting (lives on the test's stack).
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT GetBindInfo(DWORD* bindFlags, BINDINFO* info) override;
    HRESULT OnStartBinding(IBinding* binding) override;
    HRESULT OnProgress(ULONG progress, ULONG progressMax, ULONG status, LPCWSTR text) override;
    HRESULT OnDataAvailable(DWORD flags, const BYTE* data, ULONG size) override;
    HRESULT OnStopBinding(HRESULT result, DWORD error, LPCWSTR text) override;

    HRESULT BeginningTransaction(LPCWSTR url, LPCWSTR headers, DWORD reserved,
                                 LPWSTR* additional) override;
    HRESULT OnResponse(DWORD statusCode, LPCWSTR responseHeaders, LPCWSTR requestHeaders,
                       LPWSTR* additional) override;

    HRESULT GetWindow(REFGUID reason, HWND* window) override;
};

}  // namespace urlmontest

/*
 * Acts as the client side of one binding: Start passes this object to BindToUrl as the callback
 * and stores the binding it returns. The binding then calls GetBindInfo, BeginningTransaction,
 * OnProgress, OnResponse, OnDataAvailable and OnStopBinding, which record lines and fill the
 * public fields. Pump runs the calling thread's queued tasks until OnStopBinding sets stopped.
 * Query and CurrentUrl ask the stored binding afterwards, so they work only once Start has set it.
 */
#include "test_client.h"

#include <com/task_memory.h>
#include <kernel/global_memory.h>
#include <kernel/thread_task.h>
#include <kernel/utf8.h>

#include <cstring>

namespace urlmontest {

HRESULT TestClient::Start(const std::string& url) {
    return BindToUrl(utf8::ToWide(url).c_str(), this, &binding);
}

bool TestClient::Pump(std::chrono::seconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!stopped && std::chrono::steady_clock::now() < deadline) RunThreadTasks(100);
    // What was queued for the binding before it stopped (a last Switch) still
    // holds it, and through it the protocol object, until it has run.
    for (int round = 0; stopped && round < 100 && RunThreadTasks(0) > 0; ++round) {
    }
    return stopped;
}

HRESULT TestClient::Run(const std::string& url, std::chrono::seconds timeout) {
    HRESULT hr = Start(url);
    if (FAILED(hr)) return hr;
    return Pump(timeout) ? S_OK : E_FAIL;
}

std::vector<ULONG> TestClient::Statuses() const {
    std::vector<ULONG> statuses;
    for (const std::string& line : lines)
        if (line.rfind("progress ", 0) == 0) statuses.push_back(std::stoul(line.substr(9)));
    return statuses;
}

std::string TestClient::CurrentUrl() {
    IInternetBindInfo* info = nullptr;
    if (!binding ||
        FAILED(binding->QueryInterface(IID_IInternetBindInfo, reinterpret_cast<void**>(&info))))
        return "<no bind info>";
    LPOLESTR url = nullptr;
    ULONG fetched = 0;
    std::string text = "<none>";
    // One slot is asked for, and the string is freed with CoTaskMemFree only when exactly one was
    // returned.
    if (SUCCEEDED(info->GetBindString(BINDSTRING_URL, &url, 1, &fetched)) && fetched == 1) {
        text = utf8::FromWide(url);
        CoTaskMemFree(url);
    }
    info->Release();
    return text;
}

std::string TestClient::Query(DWORD option) {
    IWinInetHttpInfo* info = nullptr;
    if (!binding ||
        FAILED(binding->QueryInterface(IID_IWinInetHttpInfo, reinterpret_cast<void**>(&info))))
        return "<no http info>";
    DWORD size = 0;
    // A first call with no buffer and size 0 learns the size; the only answers expected are a
    // missing header or ERROR_INSUFFICIENT_BUFFER.
    HRESULT hr = info->QueryInfo(option, nullptr, &size, nullptr, nullptr);
    std::string text;
    if (hr == HRESULT_FROM_WIN32(ERROR_HTTP_HEADER_NOT_FOUND)) {
        text = "<missing>";
    } else if (hr == HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)) {
        // The buffer has one more byte than the size, filled with 0x7f, so a missing terminator
        // shows. For "200", size is 3, got goes in as 4 and must come back as 3, with buffer[3]
        // set to '\0'.
        std::string buffer(size + 1, '\x7f');
        DWORD got = size + 1;
        hr = info->QueryInfo(option, buffer.data(), &got, nullptr, nullptr);
        text = SUCCEEDED(hr) && got == size && buffer[size] == '\0' ? buffer.substr(0, size)
                                                                    : "<bad answer>";
    } else {
        text = "<unexpected result>";
    }
    info->Release();
    return text;
}

HRESULT TestClient::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // No AddRef, since this object's counts are fixed and it lives on the test's stack.
    if (riid == IID_IUnknown || riid == IID_IBindStatusCallback)
        *object = static_cast<IBindStatusCallback*>(this);
    else if (riid == IID_IHttpNegotiate)
        *object = static_cast<IHttpNegotiate*>(this);
    else if (riid == IID_IWindowForBindingUI)
        *object = static_cast<IWindowForBindingUI*>(this);
    else
        return E_NOINTERFACE;
    return S_OK;
}

void SetGlobalPostBody(BINDINFO* info, const std::string& body, DWORD count) {
    // count may differ from the block's real size, so a test can state a size the data does not
    // have.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, body.size());
    std::memcpy(GlobalLock(block), body.data(), body.size());
    GlobalUnlock(block);
    info->dwBindVerb = BINDVERB_POST;
    info->stgmedData.tymed = TYMED_HGLOBAL;
    info->stgmedData.hGlobal = block;
    info->cbstgmedData = count;
}

HRESULT TestClient::GetBindInfo(DWORD*, BINDINFO* info) {
    if (postStream) {
        // The medium takes its own reference, which ReleaseBindInfo later drops, leaving the
        // client's reference intact.
        postStream->AddRef();
        info->dwBindVerb = BINDVERB_POST;
        info->stgmedData.tymed = TYMED_ISTREAM;
        info->stgmedData.pstm = postStream;
        return S_OK;
    }
    if (postBody.empty()) {
        info->dwBindVerb = BINDVERB_GET;
        return S_OK;
    }
    SetGlobalPostBody(info, postBody, static_cast<DWORD>(postBody.size()));
    return S_OK;
}

HRESULT TestClient::OnStartBinding(IBinding*) {
    lines.push_back("start");
    return S_OK;
}

HRESULT TestClient::OnProgress(ULONG, ULONG, ULONG status, LPCWSTR text) {
    if (onProgress) onProgress(status, text);
    lines.push_back("progress " + std::to_string(status) +
                    (text ? " " + utf8::FromWide(text) : ""));
    return S_OK;
}

HRESULT TestClient::OnDataAvailable(DWORD flags, const BYTE* data, ULONG size) {
    // A marker line, so tests can spot data that arrives after the binding stopped.
    if (stopped) lines.push_back("data after stop");
    bodyBytes += size;
    if (keepBody) body.append(reinterpret_cast<const char*>(data), size);
    if (onData) onData();
    if (flags & BSCF_LASTDATANOTIFICATION) lines.push_back("last data");
    return S_OK;
}

HRESULT TestClient::OnStopBinding(HRESULT hr, DWORD err, LPCWSTR) {
    ++stopCount;
    stopped = true;
    result = hr;
    error = err;
    lines.push_back("stop");
    if (onStop) onStop();
    return S_OK;
}

HRESULT TestClient::BeginningTransaction(LPCWSTR, LPCWSTR, DWORD, LPWSTR* additional) {
    lines.push_back("begin");
    *additional = nullptr;
    if (!extraHeaders.empty()) {
        // Includes the terminator, and the block comes from CoTaskMemAlloc so that the binding can
        // free it.
        std::size_t bytes = (extraHeaders.size() + 1) * sizeof(wchar_t);
        *additional = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        std::memcpy(*additional, extraHeaders.c_str(), bytes);
    }
    return S_OK;
}

HRESULT TestClient::OnResponse(DWORD statusCode, LPCWSTR, LPCWSTR, LPWSTR* additional) {
    *additional = nullptr;
    lines.push_back("response " + std::to_string(statusCode));
    return S_OK;
}

HRESULT TestClient::GetWindow(REFGUID, HWND* window) {
    *window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234));
    return S_OK;
}

}  // namespace urlmontest

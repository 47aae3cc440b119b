/*
 * Test harness that hosts the browser control in a headless modal dialog and gives test bodies its
 * IDispatch and windows. WithBrowser registers the class and arms a one-shot handler before
 * DoModal; the handler runs the body inside the dialog's loop, then ends the dialog. Navigate,
 * Busy and LocationURL call the control through Invoke with raw dispatch ids, and WaitUntilIdle
 * pumps messages until Busy turns false, measuring the longest gap between checks.
 */
#include "browser_host.h"

#include <com/safearray.h>
#include <gtest/gtest.h>
#include <ui/dialog_template.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace browsertest {
namespace {

class BrowserDialog : public CDialog {
public:
    BrowserDialog() {
        // One activex control at 10,10, sized 40 by 20, named by its class id.
        const std::string text = R"(dialog 700
caption "browser"
size 100 60
font 9 "MS Shell Dlg"
style caption
control activex 1005 10 10 40 20 "{8856F961-340A-11D0-A96B-00C04FD705A2}"
)";
        ui::DialogTemplate t;
        std::string error;
        // A template that does not parse is reported as a failure, but the dialog is still set up.
        EXPECT_TRUE(ui::ParseDialogTemplate(text, &t, &error)) << error;
        InitModalIndirect(t, nullptr);
    }
};

// Bodies are cached on disk: a folder of the test's own, removed at exit.
struct CacheFolder {
    std::filesystem::path path;
    CacheFolder() {
        // mkdtemp replaces the X's with a unique name, and XDG_CACHE_HOME points this process's
        // cache there.
        char name[] = "/tmp/browser-test-cache-XXXXXX";
        if (mkdtemp(name)) {
            path = name;
            setenv("XDG_CACHE_HOME", name, 1);
        }
    }
    ~CacheFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

void WithBrowser(const std::function<void(const Hosted&)>& body) {
    // Static, so the folder is made on the first call, shared by later calls and removed at
    // program exit.
    static CacheFolder cache;
    ui::SetMode(ui::Mode::Headless);
    CoInitialize(nullptr);
    // ASSERT_EQ returns from WithBrowser on failure, before any dialog is shown.
    ASSERT_EQ(browser::RegisterWebBrowserClass(), S_OK);
    BrowserDialog dlg;
    // Runs inside DoModal once the dialog is up, so the body sees a live control and a running
    // message loop.
    ui::automation::OnNextModal([&](const ui::automation::ModalInfo& info) {
        Hosted hosted;
        hosted.host = GetDlgItem(info.hwnd, kBrowserId);
        // The content window is the topmost child of the host's topmost child.
        hosted.content = GetTopWindow(GetTopWindow(hosted.host));
        auto* unknown = static_cast<IUnknown*>(dlg.GetDlgItem(kBrowserId)->GetControlUnknown());
        if (unknown)
            unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&hosted.control));
        if (hosted.control && hosted.content)
            body(hosted);
        else
            ADD_FAILURE() << "the dialog has no browser control with a content window";
        if (hosted.control) hosted.control->Release();
        // Ending with IDOK is what the check on DoModal's result expects.
        dlg.EndDialog(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // A handler still pending means the dialog never came up.
    EXPECT_EQ(ui::automation::PendingModalHandlers(), 0u) << "the dialog never ran";
    ui::automation::ClearModalHandlers();
}

HRESULT Navigate(IDispatch* control, const std::wstring& url, const wchar_t* headers,
                 const std::string* postData) {
    // Arguments are filled last first: args[4] is the address, args[1] PostData and args[0]
    // Headers; unused ones stay VT_EMPTY.
    VARIANT args[5];
    for (auto& a : args) VariantInit(&a);
    VARIANT headerValue;
    VariantInit(&headerValue);
    if (headers) {
        headerValue.vt = VT_BSTR;
        headerValue.bstrVal = SysAllocString(headers);
        // Headers and body are passed by VARIANT reference, the form BytesArgument and
        // StringArgument unwrap.
        args[0].vt = VT_BYREF | VT_VARIANT;
        args[0].pvarVal = &headerValue;
    }
    VARIANT bodyValue;
    VariantInit(&bodyValue);
    if (postData) {
        bodyValue.vt = VT_ARRAY | VT_UI1;
        bodyValue.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(postData->size()));
        void* data = nullptr;
        SafeArrayAccessData(bodyValue.parray, &data);
        std::memcpy(data, postData->data(), postData->size());
        SafeArrayUnaccessData(bodyValue.parray);
        args[1].vt = VT_BYREF | VT_VARIANT;
        args[1].pvarVal = &bodyValue;
    }
    args[4].vt = VT_BSTR;
    args[4].bstrVal = SysAllocString(url.c_str());
    // Five positional arguments, none named.
    DISPPARAMS params{args, nullptr, 5, 0};
    const HRESULT hr =
        control->Invoke(104, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    // args[0] and args[1] only refer to the local values, so those values are cleared directly
    // instead.
    SysFreeString(args[4].bstrVal);
    VariantClear(&headerValue);
    VariantClear(&bodyValue);
    return hr;
}

namespace {
VARIANT Get(IDispatch* control, DISPID id) {
    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // A failed call is recorded and leaves the result VT_EMPTY.
    EXPECT_EQ(
        control->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
        S_OK);
    return result;
}
}  // namespace

bool Busy(IDispatch* control) {
    VARIANT v = Get(control, 212);
    // Anything but a VT_BOOL reads as not busy.
    return v.vt == VT_BOOL && v.boolVal != VARIANT_FALSE;
}

std::wstring LocationUrl(IDispatch* control) {
    VARIANT v = Get(control, 211);
    std::wstring out = v.vt == VT_BSTR && v.bstrVal ? v.bstrVal : L"";
    VariantClear(&v);
    return out;
}

Wait WaitUntilIdle(const Hosted& hosted, std::chrono::milliseconds timeout) {
    Wait wait;
    // Timer 77 posts a message to the host every 20 ms, so the pump has work at that interval even
    // when nothing else arrives.
    SetTimer(hosted.host, 77, 20, nullptr);
    const auto start = std::chrono::steady_clock::now();
    auto last = start;
    wait.idle = ui::automation::PumpUntil(
        [&] {
            const auto now = std::chrono::steady_clock::now();
            // Gaps are measured from the start: checks at 0, 20 and 45 ms give a longest stall of
            // 25 ms.
            wait.longestStall =
                std::max(wait.longestStall,
                         std::chrono::duration_cast<std::chrono::milliseconds>(now - last));
            last = now;
            return !Busy(hosted.control);
        },
        timeout);
    // `idle` is false when the timeout ran out first; `took` is the whole wait either way.
    wait.took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    KillTimer(hosted.host, 77);
    return wait;
}

}  // namespace browsertest

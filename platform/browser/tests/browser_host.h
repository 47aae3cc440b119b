// The control hosted in a small headless dialog, as the program hosts it,
// with helpers to drive it by dispatch id and wait for its loads.
#pragma once

#include <browser/web_browser.h>
#include <com/activation.h>
#include <com/bstr.h>
#include <com/dispatch.h>
#include <com/variant.h>
#include <ui/automation.h>
#include <ui/dialog.h>
#include <ui/mode.h>
#include <ui/window.h>

#include <chrono>
#include <functional>
#include <string>

namespace browsertest {

using namespace std::chrono_literals;

inline constexpr int kBrowserId = 1005;

struct Hosted {
    HWND host = nullptr;
    HWND content = nullptr;
    IDispatch* control = nullptr;
};

// Makes the dialog with the control and runs `body` inside its loop.
void WithBrowser(const std::function<void(const Hosted&)>& body);

// `postData`, when given, goes as a byte array.
HRESULT Navigate(IDispatch* control, const std::wstring& url, const wchar_t* headers = nullptr,
                 const std::string* postData = nullptr);
bool Busy(IDispatch* control);
std::wstring LocationUrl(IDispatch* control);

struct Wait {
    bool idle = false;                          // the control stopped being busy in time
    std::chrono::milliseconds took{0};          // until then
    std::chrono::milliseconds longestStall{0};  // the UI thread's longest gap between messages
};
// Pumps the loop until the control is no longer busy. A 20 ms timer keeps
// messages coming, so a UI thread held up by the load shows as a long gap.
Wait WaitUntilIdle(const Hosted& hosted, std::chrono::milliseconds timeout);

}  // namespace browsertest

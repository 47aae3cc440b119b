// The window model and the message loop of the user-interface thread.
#pragma once

#include <ui/automation.h>
#include <ui/dialog_template.h>
#include <ui/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "render_model.h"

class CWnd;

namespace ui::core {

using render::Kind;

struct ListColumn {
    std::wstring text;
    int width = 0;
    int format = 0;
};

struct Window {
    HWND hwnd = nullptr;
    HWND parent = nullptr;
    HWND owner = nullptr;
    std::vector<HWND> children;  // creation order
    Kind kind = Kind::TopLevel;
    std::wstring className;
    int id = 0;
    std::wstring text;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect{};  // child: parent's client coordinates; top-level: screen
    bool enabled = true;
    bool visible = false;
    bool minimized = false;
    bool topmost = false;

    CWnd* wnd = nullptr;              // the attached object
    std::unique_ptr<CWnd> temporary;  // FromHandle's wrapper when none is attached

    // Top-level windows.
    bool dialog = false;
    UINT templateId = 0;
    std::wstring fontFace;
    int pointSize = 9;
    HWND focus = nullptr;
    HICON iconBig = nullptr;
    HICON iconSmall = nullptr;
    HMENU systemMenu = nullptr;
    std::vector<automation::DrawnIcon> painted;

    // Controls.
    HICON image = nullptr;  // SS_ICON static
    std::vector<ListColumn> columns;
    std::vector<std::vector<std::wstring>> rows;
    int lower = 0, upper = 100, pos = 0;
    void* unknown = nullptr;  // hosted ActiveX object
};

// Binds the calling thread as the user-interface thread if none is bound yet
// and starts the backend of the mode.
void EnsureStarted();
bool IsUiThread();
// Whether some thread already runs the windows.
bool Started();
bool Headless();

// UI thread only.
Window* Find(HWND hwnd);
HWND CreateWindowRecord(Kind kind, HWND parent, const std::wstring& className, int id,
                        const std::wstring& text, DWORD style, DWORD exStyle, RECT rect);
void Destroy(HWND hwnd);
// Releases the ActiveX object a host window holds (activex.cpp).
void ReleaseHosted(Window& w);
LRESULT Dispatch(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void Changed(HWND hwnd);  // tells the renderer
render::Renderer* Renderer();
HWND TopLevelOf(HWND hwnd);
std::vector<HWND> AllWindows();

// Runs `call` on the UI thread and returns its result; from another thread
// waits like SendMessageW (0 when `target` is not live or dies meanwhile).
// A null target is a task that needs no window: from another thread it waits
// for the UI thread's next loop, so window functions never pass null here.
LRESULT OnUi(HWND target, const std::function<LRESULT()>& call);
bool Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostTask(std::function<void()> task);
void PostQuit(int code);
bool QuitRequested(int* code);
// The nested loop: runs until `done` holds or the deadline passes.
void RunLoop(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline =
                                                    std::chrono::steady_clock::time_point::max());
// Carries out the messages other threads sent; UI thread.
void ProcessSent();

// Dialog manager.
void DialogKey(HWND dialog, UINT vk);
HWND DefaultButton(HWND dialog);

// Modal notifications for the automation interface.
void ModalStarted(const automation::ModalInfo& info);

// Text colour the parent gives a static control (WM_CTLCOLORSTATIC).
COLORREF QueryTextColor(HWND control, bool* set);

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

}  // namespace ui::core

// Automation of the windows, for tests and demos (headless or GTK): find
// controls, read what a user would see, act as a user would, answer modal
// dialogs and message boxes, and pump the loop until a condition holds.
// Everything here runs on the user-interface thread.
#pragma once

#include <ui/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace ui::automation {

// What a modal dialog or message box shows when its loop starts.
struct ModalInfo {
    HWND hwnd = nullptr;
    HWND owner = nullptr;
    bool messageBox = false;
    UINT templateId = 0;  // 0 for a message box or a template made in code
    std::wstring caption;
    std::wstring text;  // the message of a message box
};

using ModalHandler = std::function<void(const ModalInfo&)>;

// Handlers answer modal dialogs and message boxes in the order they open: the
// first queued handler is called from inside the new modal loop once the
// window is shown. A message box that finds no handler is answered IDOK at
// once (and logged); a dialog without one waits for whoever drives it.
void OnNextModal(ModalHandler handler);
void ClearModalHandlers();
size_t PendingModalHandlers();
// Every message box shown so far, oldest first.
std::vector<ModalInfo> MessageBoxLog();
void ClearMessageBoxLog();

// Ready-made answers.
ModalHandler ClickButton(int id);
ModalHandler PressKey(UINT vk);
ModalHandler TypeAndClick(int editId, std::wstring text, int buttonId);

// Runs `task` on the user-interface thread from inside the loop.
void RunOnUi(std::function<void()> task);
// Runs the loop until `done` returns true (checked after each message) or the
// timeout passes; returns whether `done` became true.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
// Runs the loop for a while (timers, posted messages).
void PumpFor(std::chrono::milliseconds duration);

// Finding.
std::vector<HWND> TopLevelWindows();  // live and visible, oldest first
HWND FindTopLevel(const std::wstring& caption);
HWND FindControl(HWND parent, int id);  // searches all descendants

// Reading.
std::wstring Text(HWND hwnd);
bool Enabled(HWND hwnd);
bool Visible(HWND hwnd);  // the window and all its parents shown
struct ProgressState {
    int lower;
    int upper;
    int pos;
};
ProgressState Progress(HWND hwnd);
std::vector<std::wstring> Columns(HWND list);
std::vector<std::vector<std::wstring>> Rows(HWND list);  // cells of each row
// The text colour the static control gets from WM_CTLCOLORSTATIC now.
COLORREF TextColor(HWND control);
RECT Rect(HWND hwnd);  // pixels, in the parent's client coordinates
std::wstring ClassName(HWND hwnd);
struct MenuItem {
    UINT flags;
    UINT_PTR id;
    std::wstring text;
};
std::vector<MenuItem> SystemMenu(HWND hwnd);  // the items the program appended
bool DefaultButton(HWND button);
// The icons the last WM_PAINT drew: position and handle.
struct DrawnIcon {
    int x;
    int y;
    HICON icon;
};
std::vector<DrawnIcon> PaintedIcons(HWND hwnd);

// The states a user saw, in order: after RecordStates, every change of one
// of the given controls that alters what it shows adds an entry. A list view
// reads as its rows (cells joined by "|", rows by "\n"), a progress bar as
// "shown <pos>" or "hidden <pos>", any other window as its text.
struct RecordedState {
    HWND hwnd;
    std::wstring state;
};
void RecordStates(const std::vector<HWND>& controls);
std::vector<RecordedState> RecordedStates();
void StopRecording();

// How a static's text sits in its box as drawn (GTK mode only; `measured`
// is false headless or for another kind of window): the lines the text takes
// and the lines the box holds at the line height it is drawn with, the
// widest line and the box's width in pixels, and the size of the font used.
struct TextFit {
    bool measured = false;
    int lines = 0;
    int linesHeld = 0;
    int widthNeeded = 0;
    int width = 0;
    double pointSize = 0;
};
TextFit StaticTextFit(HWND control);
// The display's own id of a top-level window (an X window id), 0 headless.
unsigned long NativeWindowId(HWND topLevel);

// Acting as a user would. Each returns false when a user could not do it (the
// control is disabled or hidden, the item does not exist). The resulting
// messages are posted; pump to see their effect.
bool Click(HWND button);
bool Type(HWND edit, const std::wstring& text);  // replaces the edit's text
bool Key(HWND dialog, UINT vk);                  // at the dialog's focus
bool Focus(HWND control);
bool CloseBox(HWND topLevel);
bool ChooseSystemMenuItem(HWND topLevel, UINT_PTR id);
bool Minimize(HWND topLevel);
bool Restore(HWND topLevel);

}  // namespace ui::automation

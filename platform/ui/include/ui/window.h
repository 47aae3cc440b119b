// The window functions of the layer. Every function may be called from any
// thread: those that read or change a window run on the user-interface thread
// (the caller waits, as for SendMessageW).
#pragma once

#include <kernel/error.h>
#include <kernel/resource.h>
#include <ui/types.h>

// A handle is live from creation until DestroyWindow; handles are not reused.
BOOL IsWindow(HWND hwnd);
BOOL DestroyWindow(HWND hwnd);

HWND GetParent(HWND hwnd);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
// The first child in creation order (null when there is none).
HWND GetTopWindow(HWND hwnd);
HWND GetWindow(HWND hwnd, UINT relation);

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
// Copies at most max-1 characters and a zero; returns the characters copied.
int GetWindowTextW(HWND hwnd, LPWSTR buffer, int max);
int GetWindowTextLengthW(HWND hwnd);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int max);

// Returns whether the window was disabled before.
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
// Returns whether the window was visible before.
BOOL ShowWindow(HWND hwnd, int command);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
// Client rectangle: (0, 0, width, height). Window rectangle: in the parent's
// client coordinates for a child, on the screen for a top-level window.
BOOL GetClientRect(HWND hwnd, LPRECT rect);
BOOL GetWindowRect(HWND hwnd, LPRECT rect);
// With RDW_UPDATENOW the window gets its WM_PAINT before the call returns.
BOOL RedrawWindow(HWND hwnd, LPCRECT update, void* region, UINT flags);
BOOL InvalidateRect(HWND hwnd, LPCRECT rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
HWND SetFocus(HWND hwnd);
HWND GetFocus();

// Posted messages are queued for the user-interface thread; any thread may
// post. Returns FALSE for a window that is not live.
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// On the user-interface thread the window procedure runs at once. From another
// thread the caller waits until the user-interface thread has handled the
// message, which it does in every loop it runs (also inside modal dialogs and
// message boxes, and in MsgWaitForSingleObject). To a window that is not live,
// or that is destroyed while the message waits, it returns 0 at once.
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Values 0xC000..0xFFFF, the same value for the same name (case ignored);
// 0 for an empty name or when the range is used up.
UINT RegisterWindowMessageW(LPCWSTR name);

// WM_TIMER every `elapse` milliseconds, posted to the window on the
// user-interface thread. Any thread may set or kill a window's timers. A timer
// with the same window and id is replaced. Returns the id (0 on failure).
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// Waits for a thread (or any waitable handle) while carrying out messages that
// other threads send to this thread's windows, so that joining a worker that
// is inside SendMessageW cannot deadlock. Returns as WaitForSingleObject.
DWORD MsgWaitForSingleObject(HANDLE handle, DWORD milliseconds);

// OK button only; other button styles are shown with OK as well. Modal: the
// owner is disabled while the box is up. Returns IDOK however it is closed
// (OK, Enter, Esc, the close box); 0 when called off the UI thread. A null
// caption reads "错误".
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Icons are PNG images kept as resources of type RT_GROUP_ICON (14).
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
int GetSystemMetrics(int index);
DWORD GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);
HBRUSH CreateSolidBrush(COLORREF colour);
BOOL DeleteObject(HGDIOBJ object);

// System menu: GetSystemMenu(hwnd, FALSE) gives the window's menu, which
// starts with the system's restore, minimise and close entries. Items that the
// program appends are offered in the window's header bar menu and arrive as
// WM_SYSCOMMAND with their id.
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text);
int GetMenuItemCount(HMENU menu);

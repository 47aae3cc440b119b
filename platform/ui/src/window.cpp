// The window functions: each runs on the user-interface thread.
#include <kernel/error.h>
#include <ui/window.h>

#include <algorithm>
#include <cstring>

#include "core.h"

using ui::core::Find;
using ui::core::OnUi;
using ui::core::Window;

namespace {

// Handles travel through WithWindow's single LRESULT result, so these casts convert them on the
// way in and out.
HWND AsHwnd(LRESULT value) { return reinterpret_cast<HWND>(value); }
LRESULT AsResult(HWND hwnd) { return reinterpret_cast<LRESULT>(hwnd); }

// Runs `f(window)` on the UI thread; `fallback` for a window that is not live.
template <typename F>
LRESULT WithWindow(HWND hwnd, LRESULT fallback, F f) {
    // Set only inside the UI-thread lambda, this tells a dead window apart from an `f` that really
    // returns 0.
    bool found = false;
    if (!hwnd) {  // no need to trouble the UI thread (which may be waiting for us)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return fallback;
    }
    LRESULT r = OnUi(hwnd, [&]() -> LRESULT {
        Window* w = Find(hwnd);
        if (!w) return 0;
        found = true;
        return f(*w);
    });
    // OnUi has returned by now, so the error is recorded on the caller's thread, not on the UI
    // thread.
    if (!found) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return fallback;
    }
    return r;
}

// Scans in children order and returns the first match, so when two children share an id the
// earlier one wins; null when none matches.
HWND FindChild(Window& w, int id) {
    for (HWND child : w.children) {
        if (Window* c = Find(child); c && c->id == id) return child;
    }
    return nullptr;
}

}  // namespace

// Ignores its argument and always reports success.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX*) { return TRUE; }

BOOL DestroyWindow(HWND hwnd) {
    return static_cast<BOOL>(WithWindow(hwnd, FALSE, [&](Window&) -> LRESULT {
        ui::core::Destroy(hwnd);
        return TRUE;
    }));
}

// A top-level window has no parent, so its owner is returned instead, as in Win32.
HWND GetParent(HWND hwnd) {
    return AsHwnd(
        WithWindow(hwnd, 0, [](Window& w) { return AsResult(w.parent ? w.parent : w.owner); }));
}

HWND GetDlgItem(HWND dialog, int id) {
    return AsHwnd(WithWindow(dialog, 0, [&](Window& w) { return AsResult(FindChild(w, id)); }));
}

int GetDlgCtrlID(HWND hwnd) {
    return static_cast<int>(WithWindow(hwnd, 0, [](Window& w) -> LRESULT { return w.id; }));
}

HWND GetTopWindow(HWND hwnd) {
    return AsHwnd(WithWindow(hwnd, 0, [](Window& w) {
        return AsResult(w.children.empty() ? nullptr : w.children.front());
    }));
}

// GW_CHILD and GW_OWNER are answered from the window itself. The sibling relations need the
// parent's children list, so a window without a live parent gets null. GW_HWNDNEXT and GW_HWNDPREV
// return null at the ends of that list.
HWND GetWindow(HWND hwnd, UINT relation) {
    return AsHwnd(WithWindow(hwnd, 0, [&](Window& w) -> LRESULT {
        if (relation == GW_CHILD)
            return AsResult(w.children.empty() ? nullptr : w.children.front());
        if (relation == GW_OWNER) return AsResult(w.owner);
        Window* p = Find(w.parent);
        if (!p) return 0;
        auto& sib = p->children;
        auto it = std::find(sib.begin(), sib.end(), hwnd);
        switch (relation) {
            case GW_HWNDFIRST:
                return AsResult(sib.front());
            case GW_HWNDLAST:
                return AsResult(sib.back());
            case GW_HWNDNEXT:
                return AsResult(it + 1 < sib.end() ? *(it + 1) : nullptr);
            case GW_HWNDPREV:
                return AsResult(it > sib.begin() ? *(it - 1) : nullptr);
            default:
                return 0;
        }
    }));
}

// A null text is sent as an empty string, and the change goes through WM_SETTEXT so the window
// procedure sees it.
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    if (!IsWindow(hwnd)) return FALSE;
    return static_cast<BOOL>(
        SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : L"")));
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int max) {
    if (!buffer || max <= 0) return 0;
    // Cleared first so the caller sees an empty string even when the message writes nothing, for
    // example for a dead window.
    buffer[0] = 0;
    return static_cast<int>(
        SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND hwnd) {
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    return SetWindowTextW(GetDlgItem(dialog, id), text);
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int max) {
    if (buffer && max > 0) buffer[0] = 0;
    return static_cast<UINT>(GetWindowTextW(GetDlgItem(dialog, id), buffer, max));
}

// Returns whether the window was disabled before the call. WM_ENABLE and a renderer update happen
// only on a real change, so enabling an enabled window sends nothing and returns FALSE.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
    return static_cast<BOOL>(WithWindow(hwnd, FALSE, [&](Window& w) -> LRESULT {
        bool wasDisabled = !w.enabled;
        if (w.enabled != (enable != FALSE)) {
            w.enabled = enable != FALSE;
            ui::core::Dispatch(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
            ui::core::Changed(hwnd);
        }
        return wasDisabled ? TRUE : FALSE;
    }));
}

BOOL IsWindowEnabled(HWND hwnd) {
    return static_cast<BOOL>(
        WithWindow(hwnd, FALSE, [](Window& w) -> LRESULT { return w.enabled; }));
}

// Returns the previous visibility. Only a top-level window can be minimized: a child given
// SW_MINIMIZE just becomes visible. WM_SHOWWINDOW goes out only when visibility flips, and a
// change in the minimized state queues a WM_PAINT.
BOOL ShowWindow(HWND hwnd, int command) {
    return static_cast<BOOL>(WithWindow(hwnd, FALSE, [&](Window& w) -> LRESULT {
        bool wasVisible = w.visible;
        bool wasMinimized = w.minimized;
        switch (command) {
            case SW_HIDE:
                w.visible = false;
                break;
            case SW_MINIMIZE:
            case SW_SHOWMINIMIZED:
                w.visible = true;
                w.minimized = w.kind == ui::render::Kind::TopLevel;
                break;
            case SW_RESTORE:
            case SW_SHOWNORMAL:
                w.visible = true;
                w.minimized = false;
                break;
            default:
                w.visible = true;
                break;
        }
        if (wasVisible != w.visible) ui::core::Dispatch(hwnd, WM_SHOWWINDOW, w.visible, 0);
        ui::core::Changed(hwnd);
        if (wasMinimized != w.minimized) ui::core::Post(hwnd, WM_PAINT, 0, 0);
        return wasVisible ? TRUE : FALSE;
    }));
}

// Walks up the parent chain, so a child whose own flag is set still counts as hidden under a
// hidden parent.
BOOL IsWindowVisible(HWND hwnd) {
    return static_cast<BOOL>(WithWindow(hwnd, FALSE, [](Window& w) -> LRESULT {
        for (Window* p = &w; p; p = Find(p->parent))
            if (!p->visible) return FALSE;
        return TRUE;
    }));
}

BOOL IsIconic(HWND hwnd) {
    return static_cast<BOOL>(
        WithWindow(hwnd, FALSE, [](Window& w) -> LRESULT { return w.minimized; }));
}

// A move keeps the size: {10,10,110,60} moved to (0,0) becomes {0,0,100,50}. Negative sizes clamp
// to zero. The z-order part only sets or clears topmost. WM_SIZE carries cx and cy exactly as
// passed.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    return static_cast<BOOL>(WithWindow(hwnd, FALSE, [&](Window& w) -> LRESULT {
        if (!(flags & SWP_NOMOVE)) {
            LONG width = w.rect.right - w.rect.left, height = w.rect.bottom - w.rect.top;
            w.rect = {x, y, x + width, y + height};
        }
        if (!(flags & SWP_NOSIZE)) {
            w.rect.right = w.rect.left + std::max(cx, 0);
            w.rect.bottom = w.rect.top + std::max(cy, 0);
        }
        if (!(flags & SWP_NOZORDER)) {
            if (insertAfter == HWND_TOPMOST) w.topmost = true;
            if (insertAfter == HWND_NOTOPMOST) w.topmost = false;
        }
        if (flags & SWP_SHOWWINDOW) w.visible = true;
        if (flags & SWP_HIDEWINDOW) w.visible = false;
        ui::core::Changed(hwnd);
        // A host's view and content windows always fill it.
        if (w.kind == ui::render::Kind::Host) {
            RECT inner{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
            // Goes down the chain of first children, placing each at the host's client size from
            // the origin. It stops at a window with no children or at a handle that is no longer
            // live.
            for (Window* c = &w; !c->children.empty();) {
                c = Find(c->children.front());
                if (!c) break;
                c->rect = inner;
                ui::core::Changed(c->hwnd);
            }
        }
        if (!(flags & SWP_NOSIZE)) ui::core::Dispatch(hwnd, WM_SIZE, 0, MAKELPARAM(cx, cy));
        return TRUE;
    }));
}

// The client rect always starts at 0,0. *rect is written even on failure, and then it holds all
// zeros.
BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    if (!rect) return FALSE;
    RECT r{};
    BOOL ok = static_cast<BOOL>(WithWindow(hwnd, FALSE, [&](Window& w) -> LRESULT {
        r = {0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
        return TRUE;
    }));
    *rect = r;
    return ok;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    if (!rect) return FALSE;
    RECT r{};
    BOOL ok = static_cast<BOOL>(WithWindow(hwnd, FALSE, [&](Window& w) -> LRESULT {
        r = w.rect;
        return TRUE;
    }));
    *rect = r;
    return ok;
}

// RDW_UPDATENOW paints at once through Dispatch, RDW_INVALIDATE queues a WM_PAINT, and any other
// flags only mark the window changed. The rect and region arguments are not used.
BOOL RedrawWindow(HWND hwnd, LPCRECT, void*, UINT flags) {
    return static_cast<BOOL>(WithWindow(hwnd, FALSE, [&](Window&) -> LRESULT {
        ui::core::Changed(hwnd);
        if (flags & RDW_UPDATENOW) {
            ui::core::Dispatch(hwnd, WM_PAINT, 0, 0);
        } else if (flags & RDW_INVALIDATE) {
            ui::core::Post(hwnd, WM_PAINT, 0, 0);
        }
        return TRUE;
    }));
}

// The erase request becomes RDW_ERASE, which RedrawWindow never tests.
BOOL InvalidateRect(HWND hwnd, LPCRECT rect, BOOL erase) {
    return RedrawWindow(hwnd, rect, nullptr, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL UpdateWindow(HWND hwnd) { return RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW); }

// Focus is kept per top-level window. This stores hwnd there and returns that top-level's previous
// focus.
HWND SetFocus(HWND hwnd) {
    return AsHwnd(WithWindow(hwnd, 0, [&](Window&) -> LRESULT {
        Window* top = Find(ui::core::TopLevelOf(hwnd));
        HWND old = top->focus;
        top->focus = hwnd;
        return AsResult(old);
    }));
}

// Scans every window, and the last visible, enabled top-level in AllWindows order decides the
// result, which is the focus that window stored.
HWND GetFocus() {
    return AsHwnd(OnUi(nullptr, []() -> LRESULT {
        HWND found = nullptr;
        for (HWND h : ui::core::AllWindows()) {
            Window* w = Find(h);
            if (w->kind == ui::render::Kind::TopLevel && w->visible && w->enabled) found = w->focus;
        }
        return AsResult(found);
    }));
}

// Message maps, CWnd and DDX.
#include <ui/wnd.h>

#include <vector>

#include "core.h"

using ui::core::Find;

// Map with no base and one value-initialised entry. The dispatch loops end a map at its first
// entry of kind None, and end the chain at a null base.
const ui::MessageMap* CCmdTarget::GetThisMessageMap() {
    static const ui::MessageMapEntry entries[] = {ui::MessageMapEntry{}};
    static const ui::MessageMap map{nullptr, entries};
    return &map;
}

const ui::MessageMap* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

// Walks from the map GetMessageMap returns through each base, scanning entries in order. The first
// match calls its handler and stops, so a derived map's entry hides one for the same message
// further up. ReflectedCtlColor entries never match here. With no match, *result is left untouched
// and false is returned.
bool CCmdTarget::DispatchFromMap(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    for (const ui::MessageMap* map = GetMessageMap(); map;
         map = map->base ? map->base() : nullptr) {
        for (const ui::MessageMapEntry* e = map->entries; e->kind != ui::EntryKind::None; ++e) {
            bool match = false;
            switch (e->kind) {
                case ui::EntryKind::Message:
                    match = e->message == message;
                    break;
                case ui::EntryKind::Registered:
                    // The entry holds a pointer to the registered value, read at dispatch time.
                    // While that value is still 0 the entry matches nothing, so it cannot catch
                    // message 0.
                    match = e->registered && *e->registered != 0 && *e->registered == message;
                    break;
                case ui::EntryKind::Command:
                    // A button with id 1001 sending code 0 gives wParam 1001 in the low word and 0
                    // in the high word. The id is cut to 16 bits to compare like the low word.
                    match = message == WM_COMMAND && LOWORD(wParam) == static_cast<WORD>(e->id) &&
                            HIWORD(wParam) == e->code;
                    break;
                default:
                    break;
            }
            if (match) {
                *result = e->handler(this, wParam, lParam);
                return true;
            }
        }
    }
    return false;
}

// Same walk as DispatchFromMap, but takes the first ReflectedCtlColor entry whatever the message.
// It passes the device context as wParam and the colour type as lParam.
bool CCmdTarget::DispatchReflectedCtlColor(HDC hdc, UINT type, LRESULT* result) {
    for (const ui::MessageMap* map = GetMessageMap(); map;
         map = map->base ? map->base() : nullptr) {
        for (const ui::MessageMapEntry* e = map->entries; e->kind != ui::EntryKind::None; ++e) {
            if (e->kind == ui::EntryKind::ReflectedCtlColor) {
                *result = e->handler(this, reinterpret_cast<WPARAM>(hdc), type);
                return true;
            }
        }
    }
    return false;
}

// Placeholder windows wrapping the special insert-after handles, for passing to SetWindowPos.
const CWnd CWnd::wndTop(HWND_TOP);
const CWnd CWnd::wndBottom(HWND_BOTTOM);
const CWnd CWnd::wndTopMost(HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST);

CWnd::~CWnd() {
    // The placeholders are not real windows and must not be detached. HWND_TOP is null, so the
    // first test already excludes wndTop.
    if (m_hWnd && m_hWnd != HWND_TOPMOST && m_hWnd != HWND_NOTOPMOST && m_hWnd != HWND_BOTTOM)
        Detach();
}

// Runs on the window's UI thread through OnUi. It fails for a null handle, for a handle the core
// does not know and for one owned by another CWnd. Attaching the same object again succeeds.
BOOL CWnd::Attach(HWND hwnd) {
    if (!hwnd) return FALSE;
    HWND self = hwnd;
    CWnd* me = this;
    return static_cast<BOOL>(ui::core::OnUi(hwnd, [self, me]() -> LRESULT {
        ui::core::Window* w = Find(self);
        if (!w || (w->wnd && w->wnd != me)) return FALSE;
        w->wnd = me;
        me->m_hWnd = self;
        ui::core::Changed(self);  // a subclass may colour the control
        return TRUE;
    }));
}

// The core's link is cleared only if it still points here, so an old wrapper cannot unhook a newer
// owner. m_hWnd is cleared either way and the old handle returned.
HWND CWnd::Detach() {
    HWND hwnd = m_hWnd;
    CWnd* me = this;
    if (hwnd) {
        ui::core::OnUi(hwnd, [hwnd, me]() -> LRESULT {
            if (ui::core::Window* w = Find(hwnd); w && w->wnd == me) w->wnd = nullptr;
            return 0;
        });
    }
    m_hWnd = nullptr;
    return hwnd;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    // A null parent looks the id up under a null handle. With no child found, nothing is attached.
    HWND child = ::GetDlgItem(parent ? parent->m_hWnd : nullptr, static_cast<int>(id));
    return child ? Attach(child) : FALSE;
}

// Returns only an attached object: null for a null or unknown handle and for a window with nothing
// attached.
CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    if (!hwnd) return nullptr;
    return reinterpret_cast<CWnd*>(ui::core::OnUi(hwnd, [hwnd]() -> LRESULT {
        ui::core::Window* w = Find(hwnd);
        return reinterpret_cast<LRESULT>(w ? w->wnd : nullptr);
    }));
}

// Falls back to a temporary CWnd stored in the window's record, made on first use and returned on
// later calls. The record owns it, so callers must not delete it.
CWnd* CWnd::FromHandle(HWND hwnd) {
    if (!hwnd) return nullptr;
    return reinterpret_cast<CWnd*>(ui::core::OnUi(hwnd, [hwnd]() -> LRESULT {
        ui::core::Window* w = Find(hwnd);
        if (!w) return 0;
        if (w->wnd) return reinterpret_cast<LRESULT>(w->wnd);
        if (!w->temporary) {
            w->temporary = std::make_unique<CWnd>();
            w->temporary->m_hWnd = hwnd;
        }
        return reinterpret_cast<LRESULT>(w->temporary.get());
    }));
}

BOOL CWnd::DestroyWindow() { return ::DestroyWindow(m_hWnd); }

CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
CWnd* CWnd::GetTopWindow() const { return FromHandle(::GetTopWindow(m_hWnd)); }
CWnd* CWnd::GetWindow(UINT relation) const { return FromHandle(::GetWindow(m_hWnd, relation)); }

void CWnd::GetWindowText(CString& text) const {
    int n = GetWindowTextLength();
    // Two spare characters leave room for the terminator, and the zeroed vector keeps the text
    // terminated even if nothing is copied. A length of 5 gives a buffer of 7.
    std::vector<wchar_t> buffer(static_cast<size_t>(n) + 2);
    ::GetWindowTextW(m_hWnd, buffer.data(), static_cast<int>(buffer.size()));
    text = buffer.data();
}

int CWnd::GetDlgItemText(int id, CString& text) const {
    HWND child = ::GetDlgItem(m_hWnd, id);
    int n = ::GetWindowTextLengthW(child);
    std::vector<wchar_t> buffer(static_cast<size_t>(n) + 2);
    int got = ::GetWindowTextW(child, buffer.data(), static_cast<int>(buffer.size()));
    text = buffer.data();
    return got;
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
    // A null insertAfter passes a null handle, the value of HWND_TOP.
    return ::SetWindowPos(m_hWnd, insertAfter ? insertAfter->m_hWnd : nullptr, x, y, cx, cy, flags);
}

CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }

HICON CWnd::SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

CMenu* CWnd::GetSystemMenu(BOOL revert) const {
    return CMenu::FromHandle(::GetSystemMenu(m_hWnd, revert));
}

// Reads the object pointer the core records for the window, on its UI thread; null when none was
// made.
void* CWnd::GetControlUnknown() const {
    HWND hwnd = m_hWnd;
    if (!hwnd) return nullptr;
    return reinterpret_cast<void*>(ui::core::OnUi(hwnd, [hwnd]() -> LRESULT {
        ui::core::Window* w = Find(hwnd);
        return reinterpret_cast<LRESULT>(w ? w->unknown : nullptr);
    }));
}

// The current message is saved and restored around dispatch. A handler that causes another message
// to this window thus still finds its own message in Default afterwards.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    Current saved = current_;
    current_ = {message, wParam, lParam};
    LRESULT result = 0;
    if (!DispatchFromMap(message, wParam, lParam, &result)) {
        bool handled = false;
        // Types run from 0 for WM_CTLCOLORMSGBOX to 6 for WM_CTLCOLORSTATIC. Only a nonzero answer
        // counts as handled, so a reflected handler returning 0 leaves the default processing in
        // force.
        if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
            // Reflection: the control answers its parent's question itself.
            CWnd* child = FromHandlePermanent(reinterpret_cast<HWND>(lParam));
            if (child && child->DispatchReflectedCtlColor(reinterpret_cast<HDC>(wParam),
                                                          message - WM_CTLCOLORMSGBOX, &result))
                handled = result != 0;
        }
        if (!handled) result = DefWindowProc(message, wParam, lParam);
    }
    current_ = saved;
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return ui::core::DefProc(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
    return DefWindowProc(current_.message, current_.wParam, current_.lParam);
}

void CWnd::DoDataExchange(CDataExchange*) {}

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    // Always TRUE: the exchange routines here report no validation failure.
    return TRUE;
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    // Attaches only while unattached, so repeated exchanges skip it.
    if (control.m_hWnd) return;
    control.SubclassDlgItem(static_cast<UINT>(id), dx->m_pDlgWnd);
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
    // Saving reads the control's text into value; loading writes value into the control.
    if (dx->m_bSaveAndValidate) {
        dx->m_pDlgWnd->GetDlgItemText(id, value);
    } else {
        dx->m_pDlgWnd->SetDlgItemText(id, value);
    }
}

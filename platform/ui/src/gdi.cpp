// Icons, brushes, menus and paint contexts. All handles are small numbers
// into tables; icons hold PNG bytes that the renderer decodes.
#include <kernel/error.h>
#include <kernel/resource.h>
#include <ui/gdi.h>
#include <ui/window.h>
#include <ui/wnd.h>

#include <map>
#include <mutex>

#include "core.h"
#include "objects.h"

namespace ui::objects {
namespace {

// A single mutex guards all the maps. The shared counter `next` hands out each icon, brush, menu
// and paint-context handle, so no two live objects of any kind share a value. Because it starts
// above zero, a handle is never null, which leaves null free to signal failure.
struct Tables {
    std::mutex mutex;
    std::map<std::uintptr_t, Icon> icons;
    std::map<std::pair<HINSTANCE, std::uintptr_t>, HICON> loaded;
    std::map<std::uintptr_t, COLORREF> brushes;
    std::map<std::uintptr_t, Menu> menus;
    std::map<std::uintptr_t, std::pair<DcState, CDC*>> dcs;
    std::uintptr_t next = 0x20000;
};

Tables& T() {
    // The tables are allocated and never deleted, so destructors of other static objects, such as
    // a CDC calling Close, can still reach them during shutdown.
    static Tables* t = new Tables;
    return *t;
}

std::uintptr_t V(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Width and height from the PNG header (IHDR).
bool PngSize(const std::vector<unsigned char>& png, int* w, int* h) {
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // At least 24 bytes are needed because width and height are the big-endian words at offsets 16
    // and 20, right after the signature and the IHDR chunk header.
    if (png.size() < 24 || !std::equal(sig, sig + 8, png.begin())) return false;
    auto be = [&](size_t at) {
        return static_cast<int>((png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) |
                                png[at + 3]);
    };
    *w = be(16);
    *h = be(20);
    return *w > 0 && *h > 0;
}

}  // namespace

// The pointer is returned after the lock is released. It stays valid only while the entry remains
// in the map, since std::map nodes do not move on insertion.
const Icon* FindIcon(HICON icon) {
    auto& t = T();
    std::lock_guard lock(t.mutex);
    auto it = t.icons.find(V(icon));
    return it == t.icons.end() ? nullptr : &it->second;
}

Menu* FindMenu(HMENU menu) {
    auto& t = T();
    std::lock_guard lock(t.mutex);
    auto it = t.menus.find(V(menu));
    return it == t.menus.end() ? nullptr : &it->second;
}

// Builds a fresh menu bound to `owner` with the restore, minimize and close commands and a
// separator before close. GetSystemMenu keeps the handle on the window and destroys it on revert.
HMENU MakeSystemMenu(HWND owner) {
    auto& t = T();
    std::lock_guard lock(t.mutex);
    std::uintptr_t h = t.next++;
    Menu m;
    m.owner = owner;
    m.items = {{MF_STRING, SC_RESTORE, L"还原(&R)"},
               {MF_STRING, SC_MINIMIZE, L"最小化(&N)"},
               {MF_SEPARATOR, 0, L""},
               {MF_STRING, SC_CLOSE, L"关闭(&C)"}};
    t.menus[h] = m;
    return reinterpret_cast<HMENU>(h);
}

void DestroyMenu(HMENU menu) {
    auto& t = T();
    std::lock_guard lock(t.mutex);
    t.menus.erase(V(menu));
}

DcState* FindDc(HDC hdc) {
    auto& t = T();
    std::lock_guard lock(t.mutex);
    auto it = t.dcs.find(V(hdc));
    return it == t.dcs.end() ? nullptr : &it->second.first;
}

}  // namespace ui::objects

using ui::objects::T;
using ui::objects::V;

// Paint contexts.

CDC::~CDC() { Close(); }

// Registers a new drawing state for `hwnd` together with a back-pointer to this CDC, so FromHandle
// can map the handle back to its object. Close removes it again.
void CDC::Open(HWND hwnd) {
    auto& t = T();
    std::lock_guard lock(t.mutex);
    std::uintptr_t h = t.next++;
    ui::objects::DcState state;
    state.hwnd = hwnd;
    t.dcs[h] = {state, this};
    m_hDC = reinterpret_cast<HDC>(h);
}

void CDC::Close() {
    // Close is a no-op once closed, so calling it explicitly and then from the destructor is
    // harmless.
    if (!m_hDC) return;
    auto& t = T();
    std::lock_guard lock(t.mutex);
    t.dcs.erase(V(m_hDC));
    m_hDC = nullptr;
}

CDC* CDC::FromHandle(HDC hdc) {
    auto& t = T();
    std::lock_guard lock(t.mutex);
    auto it = t.dcs.find(V(hdc));
    return it == t.dcs.end() ? nullptr : it->second.second;
}

// textColourSet records that somebody chose a colour, which lets QueryTextColor tell an explicit
// black apart from no choice. An unknown context returns 0.
COLORREF CDC::SetTextColor(COLORREF colour) {
    auto* dc = ui::objects::FindDc(m_hDC);
    if (!dc) return 0;
    COLORREF old = dc->textColour;
    dc->textColour = colour;
    dc->textColourSet = true;
    return old;
}

COLORREF CDC::SetBkColor(COLORREF colour) {
    auto* dc = ui::objects::FindDc(m_hDC);
    if (!dc) return 0;
    COLORREF old = dc->backColour;
    dc->backColour = colour;
    return old;
}

int CDC::SetBkMode(int mode) {
    auto* dc = ui::objects::FindDc(m_hDC);
    if (!dc) return 0;
    int old = dc->backMode;
    dc->backMode = mode;
    return old;
}

// Draws nothing itself. It records the position and icon for CPaintDC to hand to the window, and
// rejects handles that LoadIconW did not produce.
BOOL CDC::DrawIcon(int x, int y, HICON icon) {
    auto* dc = ui::objects::FindDc(m_hDC);
    if (!dc || !ui::objects::FindIcon(icon)) return FALSE;
    dc->drawn.push_back({x, y, icon});
    return TRUE;
}

CPaintDC::CPaintDC(CWnd* wnd) : hwnd_(wnd ? wnd->m_hWnd : nullptr) { Open(hwnd_); }

// The drawn list is copied before Close(), because Close erases the DcState that holds it. The
// window model is then updated on the UI thread and marked changed.
CPaintDC::~CPaintDC() {
    auto* dc = ui::objects::FindDc(m_hDC);
    if (dc && hwnd_) {
        std::vector<ui::automation::DrawnIcon> drawn = dc->drawn;
        HWND hwnd = hwnd_;
        ui::core::OnUi(hwnd, [hwnd, &drawn]() -> LRESULT {
            if (auto* w = ui::core::Find(hwnd)) {
                w->painted = drawn;
                ui::core::Changed(hwnd);
            }
            return 0;
        });
    }
    Close();
}

namespace ui::core {

// Asks the parent for a static control's text colour the way the platform does: it sends
// WM_CTLCOLORSTATIC with a temporary paint context, then reads what the parent's handler put into
// it. `set` stays false when the control is unknown or has no parent.
COLORREF QueryTextColor(HWND control, bool* set) {
    *set = false;
    Window* w = Find(control);
    if (!w || !w->parent) return 0;
    // The ScopedDC opens on construction, and the CDC destructor closes it when the function
    // returns.
    struct ScopedDC : CDC {
        explicit ScopedDC(HWND hwnd) { Open(hwnd); }
    } dc(control);
    Dispatch(w->parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.m_hDC),
             reinterpret_cast<LPARAM>(control));
    auto* state = objects::FindDc(dc.m_hDC);
    *set = state && state->textColourSet;
    return state ? state->textColour : 0;
}

}  // namespace ui::core

// Brushes and colours.

DWORD GetSysColor(int index) {
    switch (index) {
        case COLOR_WINDOW:
            return RGB(255, 255, 255);
        case COLOR_WINDOWTEXT:
            return RGB(0, 0, 0);
        case COLOR_BTNFACE:
            return RGB(240, 240, 240);
        // Any index not listed falls back to the button-face grey.
        default:
            return RGB(240, 240, 240);
    }
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    auto& t = T();
    std::lock_guard lock(t.mutex);
    std::uintptr_t h = t.next++;
    t.brushes[h] = colour;
    return reinterpret_cast<HBRUSH>(h);
}

// Keeps one brush per colour index for the whole run, so repeated calls return the same handle. It
// uses its own mutex, separate from the table lock that CreateSolidBrush takes.
HBRUSH GetSysColorBrush(int index) {
    static std::map<int, HBRUSH>* stock = new std::map<int, HBRUSH>;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    auto it = stock->find(index);
    if (it != stock->end()) return it->second;
    HBRUSH b = CreateSolidBrush(GetSysColor(index));
    (*stock)[index] = b;
    return b;
}

BOOL DeleteObject(HGDIOBJ object) {
    auto& t = T();
    std::lock_guard lock(t.mutex);
    // Only brushes live in this table, so any other handle, including icons, menus and paint
    // contexts, yields FALSE.
    return t.brushes.erase(V(object)) ? TRUE : FALSE;
}

BOOL CBrush::CreateSolidBrush(COLORREF colour) {
    // Any brush this object held before is deleted first, so re-creating does not leave an orphan
    // in the table.
    DeleteObject();
    m_hObject = ::CreateSolidBrush(colour);
    return m_hObject != nullptr;
}

BOOL CBrush::CreateSysColorBrush(int index) { return CreateSolidBrush(GetSysColor(index)); }

BOOL CBrush::DeleteObject() {
    if (!m_hObject) return FALSE;
    ::DeleteObject(m_hObject);
    m_hObject = nullptr;
    return TRUE;
}

// Icons.

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
    auto& t = T();
    // Integer resource ids serve as their own key, while string names are hashed. Together with
    // the instance, the key makes repeated loads of one icon return the same handle.
    std::uintptr_t key = IS_INTRESOURCE(name) ? V(name) : std::hash<std::wstring>()(name);
    {
        std::lock_guard lock(t.mutex);
        auto it = t.loaded.find({instance, key});
        if (it != t.loaded.end()) return it->second;
    }
    HMODULE module = instance;
    // The bytes under RT_GROUP_ICON are taken as a whole PNG file and stored as they are. Only the
    // header is checked here; the renderer decodes the image. The table lock is not held during
    // the resource lookup.
    HRSRC res = FindResourceW(module, name, RT_GROUP_ICON);
    if (!res) return nullptr;
    auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(module, res)));
    DWORD size = SizeofResource(module, res);
    if (!data || size == 0) return nullptr;
    ui::objects::Icon icon;
    icon.png.assign(data, data + size);
    // Data that is not a PNG with a positive size fails with ERROR_INVALID_DATA. Failures are not
    // cached, so a later call tries again.
    if (!ui::objects::PngSize(icon.png, &icon.width, &icon.height)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    std::lock_guard lock(t.mutex);
    std::uintptr_t h = t.next++;
    t.icons[h] = std::move(icon);
    t.loaded[{instance, key}] = reinterpret_cast<HICON>(h);
    return reinterpret_cast<HICON>(h);
}

int GetSystemMetrics(int index) {
    // Only the large and small icon sizes are known. Every other metric reads as 0.
    switch (index) {
        case SM_CXICON:
        case SM_CYICON:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        default:
            return 0;
    }
}

// Menus.

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
    if (!hwnd) return nullptr;
    // Runs on the UI thread so the window's menu handle is read and changed there, and passes the
    // handle back through the LRESULT. With `revert` set, the menu is destroyed and null is
    // returned. Otherwise the menu is created on first request.
    return reinterpret_cast<HMENU>(ui::core::OnUi(hwnd, [hwnd, revert]() -> LRESULT {
        auto* w = ui::core::Find(hwnd);
        if (!w) return 0;
        if (revert) {
            if (w->systemMenu) ui::objects::DestroyMenu(w->systemMenu);
            w->systemMenu = nullptr;
            ui::core::Changed(hwnd);
            return 0;
        }
        if (!w->systemMenu) w->systemMenu = ui::objects::MakeSystemMenu(hwnd);
        return reinterpret_cast<LRESULT>(w->systemMenu);
    }));
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text) {
    HWND owner = nullptr;
    {
        auto* m = ui::objects::FindMenu(menu);
        if (!m) return FALSE;
        std::lock_guard lock(T().mutex);
        // Separators always get id 0 and a null text becomes empty, so menu items never hold a
        // null string.
        m->items.push_back({flags, (flags & MF_SEPARATOR) ? 0 : id, text ? text : L""});
        owner = m->owner;
    }
    // The owner is told to redraw after the table lock is released, so the UI thread never runs
    // while this thread holds it.
    ui::core::OnUi(owner, [owner]() -> LRESULT {
        ui::core::Changed(owner);
        return 0;
    });
    return TRUE;
}

int GetMenuItemCount(HMENU menu) {
    auto* m = ui::objects::FindMenu(menu);
    // -1 marks a handle that is not a known menu.
    if (!m) return -1;
    std::lock_guard lock(T().mutex);
    return static_cast<int>(m->items.size());
}

// Keeps one wrapper per HMENU for the rest of the run. The same handle always yields the same
// object, and the returned pointer stays valid because map nodes do not move.
CMenu* CMenu::FromHandle(HMENU menu) {
    static std::mutex mutex;
    static std::map<HMENU, CMenu>* wrappers = new std::map<HMENU, CMenu>;
    if (!menu) return nullptr;
    std::lock_guard lock(mutex);
    CMenu& m = (*wrappers)[menu];
    m.m_hMenu = menu;
    return &m;
}

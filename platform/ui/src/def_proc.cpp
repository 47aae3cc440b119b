// The default procedure: what a window does with a message that its object's
// map leaves alone. Controls keep their state here (text, rows, position);
// dialogs get the dialog manager's defaults.
#include <ui/controls.h>
#include <ui/window.h>

#include <algorithm>
#include <cstring>

#include "core.h"
#include "objects.h"

namespace ui::core {
namespace {

// Copies text into a caller buffer of `max` wide characters, truncating to max - 1 and always
// writing a terminator. It returns the count copied without the terminator: "Hello" with max 4
// writes "Hel" and returns 3. A null buffer or a zero max copies nothing and returns 0.
LRESULT CopyText(const std::wstring& text, WPARAM max, LPARAM buffer) {
    auto* out = reinterpret_cast<wchar_t*>(buffer);
    if (!out || max == 0) return 0;
    size_t n = std::min<size_t>(text.size(), max - 1);
    std::wmemcpy(out, text.data(), n);
    out[n] = 0;
    return static_cast<LRESULT>(n);
}

// Keeps a list view's columns and rows in the Window record. Every change that succeeds calls
// Changed so the renderer redraws. Messages it does not handle return 0.
LRESULT ListProc(Window& w, UINT message, WPARAM wParam, LPARAM lParam) {
    // Returns the row's cells, or null when row is outside 0..rows.size()-1, so every bounds check
    // on a row index goes through this one place.
    auto cells = [&](int row) -> std::vector<std::wstring>* {
        if (row < 0 || row >= static_cast<int>(w.rows.size())) return nullptr;
        return &w.rows[row];
    };
    // Grows a row so sub-item `sub` exists. Setting sub 3 on a one-cell row resizes it to four
    // cells, with empty strings in between. A null text stores an empty string.
    auto setCell = [&](int row, int sub, const wchar_t* text) -> bool {
        auto* r = cells(row);
        if (!r || sub < 0) return false;
        if (static_cast<int>(r->size()) <= sub) r->resize(sub + 1);
        (*r)[sub] = text ? text : L"";
        return true;
    };
    switch (message) {
        case LVM_GETITEMCOUNT:
            return static_cast<LRESULT>(w.rows.size());
        case LVM_INSERTCOLUMNW: {
            auto* col = reinterpret_cast<const LVCOLUMNW*>(lParam);
            if (!col) return -1;
            // The index is clamped to 0..columns.size(), so an index past the end appends: with
            // two columns, wParam 9 inserts at 2 and returns 2.
            int at = std::clamp(static_cast<int>(wParam), 0, static_cast<int>(w.columns.size()));
            ListColumn c;
            if ((col->mask & LVCF_TEXT) && col->pszText) c.text = col->pszText;
            // A width that is not given defaults to 60, and a format that is not given defaults to
            // left-aligned.
            c.width = (col->mask & LVCF_WIDTH) ? col->cx : 60;
            c.format = (col->mask & LVCF_FMT) ? col->fmt : LVCFMT_LEFT;
            w.columns.insert(w.columns.begin() + at, c);
            // Rows hold only as many cells as were set. An empty cell is inserted only in rows
            // long enough to reach the new column, which shifts their later cells right; shorter
            // rows are left alone.
            for (auto& row : w.rows)
                if (static_cast<int>(row.size()) > at) row.insert(row.begin() + at, L"");
            Changed(w.hwnd);
            return at;
        }
        case LVM_INSERTITEMW: {
            auto* item = reinterpret_cast<const LVITEMW*>(lParam);
            // Only the first cell (sub-item 0) can be inserted here; other sub-items are set later
            // with LVM_SETITEMW or LVM_SETITEMTEXTW.
            if (!item || item->iSubItem != 0) return -1;
            // The index is clamped as for columns, so a negative iItem inserts at the top and a
            // large one appends.
            int at = std::clamp(item->iItem, 0, static_cast<int>(w.rows.size()));
            std::vector<std::wstring> row(1);
            if ((item->mask & LVIF_TEXT) && item->pszText) row[0] = item->pszText;
            w.rows.insert(w.rows.begin() + at, std::move(row));
            Changed(w.hwnd);
            return at;
        }
        case LVM_SETITEMW: {
            auto* item = reinterpret_cast<const LVITEMW*>(lParam);
            if (!item || !cells(item->iItem)) return FALSE;
            // Only the text is kept; images and states are accepted.
            if ((item->mask & LVIF_TEXT) && !setCell(item->iItem, item->iSubItem, item->pszText))
                return FALSE;
            Changed(w.hwnd);
            return TRUE;
        }
        case LVM_SETITEMTEXTW: {
            auto* item = reinterpret_cast<const LVITEMW*>(lParam);
            // Here the row index comes from wParam, not from item->iItem.
            if (!item || !setCell(static_cast<int>(wParam), item->iSubItem, item->pszText))
                return FALSE;
            Changed(w.hwnd);
            return TRUE;
        }
        case LVM_GETITEMTEXTW: {
            auto* item = reinterpret_cast<LVITEMW*>(lParam);
            if (!item) return 0;
            auto* r = cells(static_cast<int>(wParam));
            std::wstring text;
            // A sub-item beyond the row's stored cells reads as empty text rather than failing.
            if (r && item->iSubItem >= 0 && item->iSubItem < static_cast<int>(r->size()))
                text = (*r)[item->iSubItem];
            // A non-positive cchTextMax becomes 0, which CopyText treats as having no buffer, so
            // it returns 0.
            return CopyText(text, item->cchTextMax > 0 ? item->cchTextMax : 0,
                            reinterpret_cast<LPARAM>(item->pszText));
        }
        case LVM_DELETEITEM:
            if (!cells(static_cast<int>(wParam))) return FALSE;
            // cells() has already checked the index, so this erase stays in range.
            w.rows.erase(w.rows.begin() + static_cast<int>(wParam));
            Changed(w.hwnd);
            return TRUE;
        case LVM_DELETEALLITEMS:
            w.rows.clear();
            Changed(w.hwnd);
            return TRUE;
        // LVM_UPDATE only checks the index and asks the renderer to redraw; no data changes.
        case LVM_UPDATE:
            if (!cells(static_cast<int>(wParam))) return FALSE;
            Changed(w.hwnd);
            return TRUE;
        default:
            return 0;
    }
}

// Keeps a progress bar's range and position. Every setter clamps the position into the range, asks
// for a redraw and returns the previous value.
LRESULT ProgressProc(Window& w, UINT message, WPARAM wParam, LPARAM lParam) {
    // The upper bound is raised to at least lower, so std::clamp never gets an inverted range:
    // with lower 50 and upper 10, pos is forced to 50.
    auto clampPos = [&] { w.pos = std::clamp(w.pos, w.lower, std::max(w.lower, w.upper)); };
    switch (message) {
        case PBM_SETRANGE: {
            // The previous range is returned packed, with lower in the low word and upper in the
            // high word.
            LRESULT old = MAKELONG(w.lower, w.upper);
            // Each 16-bit word is sign-extended through SHORT, so 0xFFFF becomes -1 rather than
            // 65535.
            w.lower = static_cast<SHORT>(LOWORD(lParam));
            w.upper = static_cast<SHORT>(HIWORD(lParam));
            clampPos();
            Changed(w.hwnd);
            return old;
        }
        case PBM_SETRANGE32: {
            LRESULT old = MAKELONG(w.lower, w.upper);
            w.lower = static_cast<int>(wParam);
            w.upper = static_cast<int>(lParam);
            clampPos();
            Changed(w.hwnd);
            return old;
        }
        case PBM_SETPOS: {
            int old = w.pos;
            w.pos = static_cast<int>(wParam);
            clampPos();
            Changed(w.hwnd);
            return old;
        }
        case PBM_DELTAPOS: {
            int old = w.pos;
            // The delta is added before clamping, so overshooting stops at the bound: pos 90,
            // upper 100 and delta 25 give 100, and the call returns 90.
            w.pos += static_cast<int>(wParam);
            clampPos();
            Changed(w.hwnd);
            return old;
        }
        case PBM_GETPOS:
            return w.pos;
        default:
            return 0;
    }
}

}  // namespace

// Handles the messages common to all windows first, then passes the rest to the list or progress
// handler according to the window's kind. An unknown handle, or a message nobody handles, returns
// 0.
LRESULT DefProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    switch (message) {
        case WM_SETTEXT:
            // A null lParam clears the text.
            w->text = lParam ? reinterpret_cast<const wchar_t*>(lParam) : L"";
            Changed(hwnd);
            return TRUE;
        case WM_GETTEXT:
            return CopyText(w->text, wParam, lParam);
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(w->text.size());
        case WM_SETICON: {
            // Any wParam other than ICON_BIG selects the small-icon slot.
            HICON& slot = wParam == ICON_BIG ? w->iconBig : w->iconSmall;
            HICON old = slot;
            slot = reinterpret_cast<HICON>(lParam);
            Changed(hwnd);
            return reinterpret_cast<LRESULT>(old);
        }
        case WM_GETICON:
            return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? w->iconBig : w->iconSmall);
        case WM_CLOSE:
            if (w->dialog) {
                // The dialog manager turns the close box into Cancel.
                return Dispatch(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                                reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDCANCEL)));
            }
            // A window that is not a dialog is destroyed when it closes.
            DestroyWindow(hwnd);
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits of a system command are masked off before it is compared.
            switch (wParam & 0xFFF0) {
                case SC_CLOSE:
                    // SC_CLOSE goes through the window's own WM_CLOSE handling, so a dialog gets
                    // Cancel and other windows are destroyed.
                    return Dispatch(hwnd, WM_CLOSE, 0, 0);
                case SC_MINIMIZE:
                    ShowWindow(hwnd, SW_MINIMIZE);
                    return 0;
                case SC_RESTORE:
                    ShowWindow(hwnd, SW_RESTORE);
                    return 0;
                default:
                    return 0;
            }
        case WM_PAINT:
            // Controls and a restored dialog are drawn by the renderer itself.
            if (!w->painted.empty() && !w->minimized) {
                w->painted.clear();
                Changed(hwnd);
            }
            return 0;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORMSGBOX:
            // Edit controls get the window-colour brush; every other kind gets the button-face
            // brush.
            return reinterpret_cast<LRESULT>(
                GetSysColorBrush(message == WM_CTLCOLOREDIT ? COLOR_WINDOW : COLOR_BTNFACE));
        case BM_CLICK:
            // The click is posted to the parent, not dispatched, so BN_CLICKED runs on a later
            // pass of the loop. Disabled buttons and windows that are not buttons ignore it.
            if (w->kind == Kind::Button && w->enabled)
                Post(w->parent, WM_COMMAND, MAKEWPARAM(w->id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(hwnd));
            return 0;
        case DM_GETDEFID: {
            HWND def = DefaultButton(hwnd);
            Window* d = Find(def);
            // Packs the default button's id with DC_HASDEFID. The result is 0 when no child is a
            // BS_DEFPUSHBUTTON.
            return d ? MAKELONG(d->id, DC_HASDEFID) : 0;
        }
        default:
            break;
    }
    if (w->kind == Kind::ListView) return ListProc(*w, message, wParam, lParam);
    if (w->kind == Kind::Progress) return ProgressProc(*w, message, wParam, lParam);
    return 0;
}

}  // namespace ui::core

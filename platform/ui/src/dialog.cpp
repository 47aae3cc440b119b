// CDialog, the dialog manager's keys, and message boxes.
#include <kernel/resource.h>
#include <ui/app.h>
#include <ui/dialog.h>

#include <algorithm>
#include <cwchar>

#include "core.h"

using ui::core::Find;
using ui::core::Window;
using ui::render::Kind;

namespace {

// Maps a template control class to a renderer kind; a value outside the switch falls back to
// Static.
Kind KindOf(ui::ControlClass cls) {
    switch (cls) {
        case ui::ControlClass::Static:
            return Kind::Static;
        case ui::ControlClass::Icon:
            return Kind::Icon;
        case ui::ControlClass::Button:
            return Kind::Button;
        case ui::ControlClass::GroupBox:
            return Kind::GroupBox;
        case ui::ControlClass::Edit:
            return Kind::Edit;
        case ui::ControlClass::ListView:
            return Kind::ListView;
        case ui::ControlClass::Progress:
            return Kind::Progress;
        case ui::ControlClass::ActiveX:
            return Kind::Host;
    }
    return Kind::Static;
}

// Icon controls share the Static class name and group boxes share the Button name, though their
// kinds differ.
const wchar_t* ClassNameOf(ui::ControlClass cls) {
    switch (cls) {
        case ui::ControlClass::Static:
        case ui::ControlClass::Icon:
            return L"Static";
        case ui::ControlClass::Button:
        case ui::ControlClass::GroupBox:
            return L"Button";
        case ui::ControlClass::Edit:
            return L"Edit";
        case ui::ControlClass::ListView:
            return L"SysListView32";
        case ui::ControlClass::Progress:
            return L"msctls_progress32";
        case ui::ControlClass::ActiveX:
            return L"ActiveXHost";
    }
    return L"Static";
}

}  // namespace

namespace ui::core {
// activex.cpp
void HostActiveX(HWND host, const std::wstring& classId);
}  // namespace ui::core

namespace {

// Builds the dialog window and its controls (UI thread).
HWND CreateDialogWindow(const ui::DialogTemplate& dlg, HWND owner) {
    // The base units come from the template's font, and every rectangle is converted with them, so
    // the dialog and its controls scale together.
    ui::BaseUnits units = ui::DialogBaseUnits(dlg);
    RECT client = ui::DialogUnitsToPixels(units, 0, 0, dlg.cx, dlg.cy);
    // WS_VISIBLE is stripped so the dialog stays hidden until DoModal has run WM_INITDIALOG and
    // set focus.
    HWND hwnd = ui::core::CreateWindowRecord(Kind::TopLevel, nullptr, L"#32770", 0, dlg.caption,
                                             dlg.style & ~WS_VISIBLE, dlg.exStyle, client);
    Window* w = Find(hwnd);
    w->owner = owner;
    w->dialog = true;
    w->templateId = dlg.id;
    w->fontFace = dlg.face;
    w->pointSize = dlg.pointSize;
    ui::core::Changed(hwnd);
    for (auto& c : dlg.controls) {
        RECT r = ui::DialogUnitsToPixels(units, c.x, c.y, c.cx, c.cy);
        Kind kind = KindOf(c.cls);
        // For an ActiveX control the template text is the class id handed to HostActiveX, so it is
        // not used as window text.
        std::wstring text = c.cls == ui::ControlClass::ActiveX ? L"" : c.text;
        HWND child = ui::core::CreateWindowRecord(kind, hwnd, ClassNameOf(c.cls), c.id, text,
                                                  c.style, c.exStyle, r);
        if (c.cls == ui::ControlClass::Icon) {
            // An icon control's text holds a decimal resource id; text that is not a number parses
            // as 0.
            int id = static_cast<int>(std::wcstol(c.text.c_str(), nullptr, 10));
            Find(child)->image = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id));
            ui::core::Changed(child);
        }
        if (c.cls == ui::ControlClass::ActiveX) ui::core::HostActiveX(child, c.text);
    }
    return hwnd;
}

// Returns the first child in creation order that has WS_TABSTOP and is enabled and visible, or
// null if there is none.
HWND FirstTabStop(Window& dlg) {
    for (HWND child : dlg.children) {
        Window* c = Find(child);
        if (c && (c->style & WS_TABSTOP) && c->enabled && c->visible) return child;
    }
    return nullptr;
}

}  // namespace

namespace ui::core {

HWND DefaultButton(HWND dialog) {
    Window* d = Find(dialog);
    if (!d) return nullptr;
    for (HWND child : d->children) {
        Window* c = Find(child);
        // The button type is compared in the low four style bits; when several buttons are
        // default, the earliest created wins.
        if (c && c->kind == Kind::Button && (c->style & 0xF) == BS_DEFPUSHBUTTON) return child;
    }
    return nullptr;
}

void DialogKey(HWND dialog, UINT vk) {
    Window* d = Find(dialog);
    // Only Escape and Return act, and only on a live, enabled dialog; every other key is ignored.
    if (!d || !d->dialog || !d->enabled) return;
    int id = 0;
    HWND from = nullptr;
    if (vk == VK_ESCAPE) {
        id = IDCANCEL;
        from = GetDlgItem(dialog, IDCANCEL);
    } else if (vk == VK_RETURN) {
        Window* focus = Find(d->focus);
        if (focus && focus->kind == Kind::Button) {
            from = focus->hwnd;
        } else {
            from = DefaultButton(dialog);
        }
        Window* b = Find(from);
        // When no button is found, Return still sends IDOK with a null sender. A disabled button
        // makes the key do nothing.
        id = b ? b->id : IDOK;
        if (b && !b->enabled) return;
    } else {
        return;
    }
    // Dispatched synchronously, so the key runs the same WM_COMMAND handler that a click on the
    // button would.
    Dispatch(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(from));
}

}  // namespace ui::core

CDialog::CDialog() = default;

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() {
    if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow();
}

// Copies the template, so DoModal uses this copy instead of loading m_nIDTemplate from resources.
void CDialog::InitModalIndirect(const ui::DialogTemplate& dlg, CWnd* parent) {
    indirect_ = std::make_unique<ui::DialogTemplate>(dlg);
    m_pParentWnd = parent;
}

INT_PTR CDialog::DoModal() {
    ui::core::EnsureStarted();
    // Returns -1 when a different thread is already bound as the user-interface thread.
    if (!ui::core::IsUiThread()) return -1;  // dialogs belong to the UI thread
    ui::DialogTemplate dlg;
    if (indirect_) {
        dlg = *indirect_;
    } else if (!ui::LoadDialogTemplate(AfxGetResourceHandle(), m_nIDTemplate, &dlg)) {
        return -1;
    }
    // Without a parent the application's main window owns the dialog.
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    if (!owner) {
        CWnd* main = AfxGetMainWnd();
        // The main != this check keeps a dialog that is itself the main window from owning itself.
        if (main && main != this && IsWindow(main->m_hWnd)) owner = main->m_hWnd;
    }
    // These are reset so a reused object starts fresh. IDCANCEL is the result if the window is
    // destroyed without EndDialog.
    ended_ = false;
    result_ = IDCANCEL;
    HWND hwnd = CreateDialogWindow(dlg, owner);
    // Attaching before WM_INITDIALOG routes that message through this object's message map.
    Attach(hwnd);
    // A nonzero return from OnInitDialog puts focus on the first tab stop, but only if the handler
    // set no focus itself.
    BOOL focusDefault = static_cast<BOOL>(SendMessage(WM_INITDIALOG, 0, 0));
    bool ownerDisabled = false;
    // If OnInitDialog ended the dialog or destroyed it, showing it and the loop are skipped.
    if (!ended_ && IsWindow(hwnd)) {
        if (Window* w = Find(hwnd); w && focusDefault && !w->focus) w->focus = FirstTabStop(*w);
        // The owner is disabled only if it was enabled, and re-enabled afterwards only in that
        // case, so an owner that was already disabled stays disabled.
        if (owner && ::IsWindowEnabled(owner)) {
            ::EnableWindow(owner, FALSE);
            ownerDisabled = true;
        }
        ::ShowWindow(hwnd, SW_SHOW);
        ui::automation::ModalInfo info;
        info.hwnd = hwnd;
        info.owner = owner;
        info.templateId = indirect_ ? 0 : m_nIDTemplate;
        info.caption = dlg.caption;
        // Template id 0xFFFF marks a message box; its text is read from the 0xFFFF label and cut
        // to 4095 characters.
        info.messageBox = indirect_ && indirect_->id == 0xFFFF;
        if (info.messageBox) {
            wchar_t text[4096];
            ::GetDlgItemTextW(hwnd, 0xFFFF, text, 4096);
            info.text = text;
        }
        ui::core::ModalStarted(info);
        // The nested loop returns once EndDialog sets ended_ or the window is destroyed.
        ui::core::RunLoop([&] { return ended_ || !IsWindow(hwnd); });
    }
    if (ownerDisabled) ::EnableWindow(owner, TRUE);
    if (IsWindow(hwnd)) {
        ::ShowWindow(hwnd, SW_HIDE);
        ::DestroyWindow(hwnd);
    }
    // With m_hWnd cleared, the destructor finds no window to destroy.
    m_hWnd = nullptr;
    return result_;
}

void CDialog::EndDialog(int result) {
    // Only records the result and hides the window; DoModal's loop sees ended_ and does the
    // teardown.
    result_ = result;
    ended_ = true;
    if (m_hWnd) ::ShowWindow(m_hWnd, SW_HIDE);
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    // If UpdateData(TRUE) fails, the dialog stays open.
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return ui::core::DefProc(m_hWnd, message, wParam, lParam);
}

// Routes WM_INITDIALOG to the virtual OnInitDialog, and IDOK and IDCANCEL to OnOK and OnCancel, so
// Return, Escape and the close box all arrive here.
BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_MESSAGE(WM_INITDIALOG, &CDialog::HandleInitDialog)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) { return OnInitDialog(); }

// Message boxes: a small dialog made in code, text and an OK button.

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    // Any thread may ask; the box runs on the user-interface thread while
    // the caller waits, as a sent message would.
    if (ui::core::Started() && !ui::core::IsUiThread()) {
        // Re-enters itself on the UI thread and returns that result; the answer is 0 if OnUi finds
        // the owner gone.
        return static_cast<int>(ui::core::OnUi(
            owner, [&] { return static_cast<LRESULT>(MessageBoxW(owner, text, caption, type)); }));
    }
    std::wstring message = text ? text : L"";
    ui::DialogTemplate dlg;
    dlg.id = 0xFFFF;  // marks a message box for the automation interface
    // A null caption gets a fixed default caption.
    dlg.caption = caption ? caption : L"错误";
    dlg.pointSize = 9;
    dlg.style = WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    // Width from the longest line (a CJK character is two average widths).
    int longest = 0, lines = 1, current = 0;
    for (wchar_t c : message) {
        if (c == L'\n') {
            ++lines;
            current = 0;
            continue;
        }
        current += c >= 0x2E80 ? 8 : 4;
        longest = std::max(longest, current);
    }
    // The width is clamped to 100..260, so a longest line of 16 still gets 100.
    int textWidth = std::clamp(longest, 100, 260);
    // Extra lines are added for wrapping, based on the longest line: a longest line of 600 at
    // width 260 adds 600/261 = 2 lines.
    lines += longest / (textWidth + 1);
    int textHeight = lines * 9;
    dlg.cx = textWidth + 24;
    // With 9 units per line, a single line gives cy 51, which leaves room for the margins and the
    // button row.
    dlg.cy = textHeight + 14 + 28;
    ui::ControlTemplate label;
    label.cls = ui::ControlClass::Static;
    // The 0xFFFF id is where DoModal reads the message text for the automation interface.
    label.id = 0xFFFF;
    label.text = message;
    label.x = 12;
    label.y = 12;
    label.cx = textWidth;
    label.cy = textHeight;
    label.style = WS_CHILD | WS_VISIBLE | SS_NOPREFIX;
    dlg.controls.push_back(label);
    ui::ControlTemplate ok;
    ok.cls = ui::ControlClass::Button;
    ok.id = IDOK;
    ok.text = L"确定";
    // The 50x14 OK button sits 12 units from the right edge and 7 from the bottom: with cy 51, y
    // is 30.
    ok.x = dlg.cx - 12 - 50;
    ok.y = dlg.cy - 7 - 14;
    ok.cx = 50;
    ok.cy = 14;
    ok.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
    dlg.controls.push_back(ok);

    // InitModalIndirect makes DoModal use this built template instead of loading one from
    // resources.
    CDialog box;
    box.InitModalIndirect(dlg, CWnd::FromHandle(owner));
    // OK is the only button, so however the box is closed the answer is OK.
    return box.DoModal() == -1 ? 0 : IDOK;
}

/*
 * Builds the dialog the UI tests run against: its controls come from a text template parsed at run
 * time, and its message map routes a button click, a registered message, a WM_USER message,
 * timers, close and a system command into handlers. Each handler appends a line to `log`, which
 * `Logged` searches, so a test drives the dialog and then checks which entries appeared.
 * `WhenModal` lets a test act on the window once its modal loop is running.
 */
#include "test_dialog.h"

#include <gtest/gtest.h>
#include <kernel/resource.h>

#include <algorithm>

namespace uitest {

UINT g_testMessage = RegisterWindowMessageW(L"ui_test_message");

ui::DialogTemplate TestTemplate(bool withDefaultButton) {
    std::string text = R"(dialog 500
caption "测试对话框"
size 200 100
font 9 "MS Shell Dlg"
style caption sysmenu minimizebox
control static 10 5 5 50 8 "标签"
control button 11 5 20 40 14 "push"
control )";
    // The OK control becomes a default push button or a plain button, as the caller asks.
    text += withDefaultButton ? "defbutton" : "button";
    text += R"( IDOK 50 80 40 14 "OK"
control button IDCANCEL 100 80 40 14 "Cancel"
control edit 12 5 40 100 14 "" border autohscroll
control listview 13 110 5 80 60 "" report border
control progress 14 5 60 100 6 ""
control activex 15 150 70 20 10 "{00000000-0000-0000-0000-0000000000AB}"
)";
    ui::DialogTemplate t;
    std::string error;
    // EXPECT rather than ASSERT because gtest's ASSERT needs a void function; on failure the
    // parser's error is printed and the default-constructed template is returned.
    EXPECT_TRUE(ui::ParseDialogTemplate(text, &t, &error)) << error;
    return t;
}

BEGIN_MESSAGE_MAP(CColourStatic, CStatic)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

HBRUSH CColourStatic::CtlColor(CDC* dc, UINT) {
    // One function-local brush shared by every instance; it lives until the process exits.
    static CBrush brush(RGB(240, 240, 240));
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(m_crText);
    return brush;
}

CTestDlg::CTestDlg(bool withDefaultButton) {
    InitModalIndirect(TestTemplate(withDefaultButton), nullptr);
}

bool CTestDlg::Logged(const std::string& entry) const {
    return std::find(log.begin(), log.end(), entry) != log.end();
}

BOOL CTestDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (onInit) onInit(*this);
    return TRUE;
}

void CTestDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, kList, m_list);
    DDX_Control(dx, kProgress, m_progress);
    DDX_Control(dx, kLabel, m_label);
    DDX_Text(dx, kEdit, m_text);
}

BEGIN_MESSAGE_MAP(CTestDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_REGISTERED_MESSAGE(g_testMessage, &CTestDlg::OnTestMessage)
ON_MESSAGE(WM_USER + 5, &CTestDlg::OnUserMessage)
ON_BN_CLICKED(kPush, &CTestDlg::OnPush)
ON_WM_CLOSE()
ON_WM_TIMER()
END_MESSAGE_MAP()

void CTestDlg::OnPush() { log.push_back("push"); }

// A sender of the registered message gets 42 back, so a test can tell this handler ran.
LRESULT CTestDlg::OnTestMessage(WPARAM wParam, LPARAM) {
    log.push_back("registered " + std::to_string(wParam));
    return 42;
}

LRESULT CTestDlg::OnUserMessage(WPARAM wParam, LPARAM) {
    log.push_back("user " + std::to_string(wParam));
    return 0;
}

void CTestDlg::OnTimer(UINT_PTR id) {
    log.push_back("timer " + std::to_string(id));
    // Atomic so a thread other than the dialog's can read the count.
    ++ticks;
}

void CTestDlg::OnClose() {
    log.push_back("close");
    CDialog::OnClose();
}

void CTestDlg::OnSysCommand(UINT id, LPARAM lParam) {
    // Win32 uses the low four bits of a system command id, so they are masked off before comparing
    // with 16.
    if ((id & 0xFFF0) == kAboutCommand) {
        log.push_back("about");
    } else {
        CDialog::OnSysCommand(id, lParam);
    }
}

// `drive` is captured by value and receives only the modal window's handle.
void WhenModal(std::function<void(HWND)> drive) {
    ui::automation::OnNextModal(
        [drive](const ui::automation::ModalInfo& info) { drive(info.hwnd); });
}

}  // namespace uitest

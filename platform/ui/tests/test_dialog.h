// A dialog made for the tests: every control class, a message map with each
// kind of entry, DDX, and a static that colours itself by reflection.
#pragma once

#include <ui/automation.h>
#include <ui/controls.h>
#include <ui/dialog.h>
#include <ui/mode.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace uitest {

using namespace std::chrono_literals;

inline constexpr int kLabel = 10;
inline constexpr int kPush = 11;
inline constexpr int kEdit = 12;
inline constexpr int kList = 13;
inline constexpr int kProgress = 14;
inline constexpr int kHost = 15;
inline constexpr UINT kAboutCommand = 16;

ui::DialogTemplate TestTemplate(bool withDefaultButton = true);

class CColourStatic : public CStatic {
public:
    COLORREF m_crText = 0;

protected:
    HBRUSH CtlColor(CDC* dc, UINT type);
    DECLARE_MESSAGE_MAP()
};

extern UINT g_testMessage;

class CTestDlg : public CDialog {
public:
    explicit CTestDlg(bool withDefaultButton = true);

    std::vector<std::string> log;
    std::atomic<int> ticks{0};
    CString m_text;
    CListCtrl m_list;
    CProgressCtrl m_progress;
    CColourStatic m_label;
    std::function<void(CTestDlg&)> onInit;

    bool Logged(const std::string& entry) const;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

protected:
    void OnPush();
    LRESULT OnTestMessage(WPARAM wParam, LPARAM lParam);
    LRESULT OnUserMessage(WPARAM wParam, LPARAM lParam);
    void OnTimer(UINT_PTR id);
    void OnClose();
    void OnSysCommand(UINT id, LPARAM lParam);
    DECLARE_MESSAGE_MAP()
};

// Runs `drive` from inside the next modal loop.
void WhenModal(std::function<void(HWND)> drive);

}  // namespace uitest

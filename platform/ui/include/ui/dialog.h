// CDialog: a window built from a dialog template, run modally in a nested
// message loop that EndDialog ends. The dialog manager gives it the
// platform's keys: Esc is IDCANCEL; Enter clicks the focused push button, else
// the default push button, else IDOK. The close box sends WM_CLOSE, whose
// default is IDCANCEL.
#pragma once

#include <ui/dialog_template.h>
#include <ui/wnd.h>

#include <memory>

class CDialog : public CWnd {
public:
    CDialog();
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Builds the window, sends WM_INITDIALOG (OnInitDialog), shows it unless it
    // ended already and runs until EndDialog. The window is destroyed before
    // DoModal returns. -1 when the template cannot be loaded.
    virtual INT_PTR DoModal();
    void EndDialog(int result);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    // A template made in code instead of a resource (message boxes use it).
    void InitModalIndirect(const ui::DialogTemplate& dlg, CWnd* parent);

    UINT m_nIDHelp = 0;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    UINT m_nIDTemplate = 0;
    CWnd* m_pParentWnd = nullptr;

    LRESULT HandleInitDialog(WPARAM, LPARAM);

    DECLARE_MESSAGE_MAP()

private:
    std::unique_ptr<ui::DialogTemplate> indirect_;
    bool ended_ = false;
    int result_ = 0;
};

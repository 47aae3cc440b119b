// The little painting the dialog code does: a paint context for WM_PAINT
// (DrawIcon into the client area) and the text colour and brush that a
// reflected WM_CTLCOLOR gives a static control.
#pragma once

#include <ui/types.h>

class CWnd;

class CDC {
public:
    CDC() = default;
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC m_hDC = nullptr;
    HDC GetSafeHdc() const { return m_hDC; }
    // The context object for a handle the layer made (WM_CTLCOLOR's wParam).
    static CDC* FromHandle(HDC hdc);

    COLORREF SetTextColor(COLORREF colour);
    COLORREF SetBkColor(COLORREF colour);
    int SetBkMode(int mode);
    BOOL DrawIcon(int x, int y, HICON icon);

protected:
    void Open(HWND hwnd);
    void Close();
};

// Between construction and destruction the window's painting is recorded; the
// renderer draws what was recorded.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;

private:
    HWND hwnd_;
};

class CBrush {
public:
    CBrush() = default;
    explicit CBrush(COLORREF colour) { CreateSolidBrush(colour); }
    ~CBrush() { DeleteObject(); }
    CBrush(const CBrush&) = delete;
    CBrush& operator=(const CBrush&) = delete;

    BOOL CreateSolidBrush(COLORREF colour);
    BOOL CreateSysColorBrush(int index);
    BOOL DeleteObject();
    operator HBRUSH() const { return m_hObject; }  // NOLINT: as on the platform
    HBRUSH m_hObject = nullptr;
};

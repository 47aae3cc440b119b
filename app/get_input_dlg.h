// Asks for the address of a video play page at the start of a run.
#pragma once

#include <text/cstring.h>
#include <ui/dialog.h>

constexpr UINT IDD_GET_INPUT = 129;
constexpr int IDC_ADDRESS = 1004;

class CGetInputDlg : public CDialog {
public:
    explicit CGetInputDlg(CWnd* parent = nullptr);

    CString m_strAddress;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    // Accepts only an address with a scheme; anything else keeps the dialog
    // open without a word.
    void OnBnClickedOk();

    DECLARE_MESSAGE_MAP()
};

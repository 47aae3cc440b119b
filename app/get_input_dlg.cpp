/*
 * Prompt for a play address: OK copies the edit text into m_strAddress and ends the dialog only
 * when the text is non-empty and PathIsURLW accepts it.
 */
#include "get_input_dlg.h"

#include <shell/path.h>

BEGIN_MESSAGE_MAP(CGetInputDlg, CDialog)
ON_BN_CLICKED(IDOK, &CGetInputDlg::OnBnClickedOk)
END_MESSAGE_MAP()

CGetInputDlg::CGetInputDlg(CWnd* parent) : CDialog(IDD_GET_INPUT, parent) {}

void CGetInputDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, IDC_ADDRESS, m_strAddress);
}

void CGetInputDlg::OnBnClickedOk() {
    UpdateData(TRUE);
    if (!m_strAddress.IsEmpty() && PathIsURLW(m_strAddress)) CDialog::OnOK();
}

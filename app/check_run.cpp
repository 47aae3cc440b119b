// A run: the start button, the local machine section, the worker thread that
// runs the checks, and the row updates they send.
#include <checks.h>
#include <report_path.h>
#include <report_texts.h>
#include <text_conversions.h>
#include <video_watch.h>

#include "diag_dlg.h"
#include "get_input_dlg.h"
#include "run_trace.h"

namespace {

// Shown in black in the tip line while a run goes on; WriteSummary replaces it at the end of the
// run.
constexpr const wchar_t* kRunTip = L"小提示：检测过程可能要占用几分钟时间，请耐心等候。";

// Round trip through the thread's ANSI code page: characters it cannot hold
// come back as its default character, as every later use of the address
// sees them.
CString ThroughAnsiCodePage(const CString& address) {
    return ConversionCodePageToWide(WideToConversionCodePage(address).c_str());
}

}  // namespace

// Worker entry: the environment check always runs, and each later check runs only while the dialog
// is not closing, so a close stops the chain between checks. Returns 0 only for a null dialog.
DWORD CheckThreadProc(LPVOID parameter) {
    auto* dlg = static_cast<CDiagDlg*>(parameter);
    if (!dlg) return 0;
    CheckEnvironment(dlg);
    if (!dlg->IsShuttingDown()) CheckUpload(dlg);
    if (!dlg->IsShuttingDown()) CheckDownload(dlg);
    if (!dlg->IsShuttingDown()) CheckVideoWatch(dlg);
    return 1;
}

void CDiagDlg::MakeReportPath() { ::MakeReportPath(m_strReportPath, m_strReportName); }

void CDiagDlg::OnBnClickedStart() {
    CString caption;
    GetDlgItemText(IDC_START, caption);
    // Only the two start captions begin a run; any other caption returns with nothing changed.
    if (caption != L"开始检测" && caption != L"重新检测") return;

    // The order matters: the old rows go, a fresh report path is made before the log opens it, and
    // the network trace starts clean before any check runs.
    m_list.DeleteAllItems();
    MakeReportPath();
    m_log.Open(m_strReportPath);
    BeginRunTrace();

    CGetInputDlg input(this);
    // A cancelled prompt leaves the play address empty for this run.
    if (input.DoModal() == IDOK)
        m_strPlayAddress = ThroughAnsiCodePage(input.m_strAddress);
    else
        m_strPlayAddress.Empty();

    m_tip.SetWindowText(kRunTip);
    // Black text; RDW_UPDATENOW repaints at once, because CtlColor reads m_crText only when the
    // control paints.
    m_tip.m_crText = 0;
    m_tip.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    // Stays disabled until OnDetectDone enables it again, so no second run starts meanwhile.
    GetDlgItem(IDC_START)->EnableWindow(FALSE);

    CString localAddress, networkType;
    GetDlgItemText(IDC_LOCAL_ADDRESS, localAddress);
    GetDlgItemText(IDC_NETWORK_TYPE, networkType);
    m_log.Write(kSeparator);
    m_log.Write(L"Local machine Info\r\n");
    m_log.Write(L"%s", (localAddress + L"\r\n").GetString());
    m_log.Write(L"%s", (ToWideChs(WideToAnsi(networkType)) + L"\r\n").GetString());
    m_log.Write(L"Write Local Info End.\r\n");
    m_log.Write(kSeparatorBlank);

    // At most one worker; its handle is cleared when the run ends or the dialog closes.
    if (!m_hWorkerThread) {
        m_hWorkerThread = CreateThread(nullptr, 0, CheckThreadProc, this, 0, nullptr);
        if (m_hWorkerThread) {
            // The progress bar is shown only when the thread was really created.
            m_progress.SetPos(0);
            m_progress.ShowWindow(SW_SHOW);
        }
    }
}

void CDiagDlg::UpdateRow(const CheckRowUpdate& update) {
    // Insert form: the new row gets placeholder count and result cells, which later single-cell
    // updates overwrite.
    if (update.bInsert) {
        m_list.InsertItem(update.nRow, update.strText);
        m_list.SetItemText(update.nRow, kColumnCount, L"已检测0项");
        m_list.SetItemText(update.nRow, kColumnResult, L"检测中...");
        return;
    }
    LVITEMW item{};
    // Only LVIF_TEXT is in the mask, so nImage travels in the item but is not applied.
    item.mask = LVIF_TEXT;
    item.iItem = update.nRow;
    item.iSubItem = update.nColumn;
    item.iImage = update.nImage;
    item.pszText = const_cast<LPWSTR>(update.strText.GetString());
    m_list.SendMessage(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    // Redraws just the changed row.
    m_list.SendMessage(LVM_UPDATE, static_cast<WPARAM>(update.nRow), 0);
}

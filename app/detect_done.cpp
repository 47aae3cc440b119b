// The end of a run: the report is closed and sent to the feedback server,
// the list and the button show the finished state, and a summary lands on
// the desktop.
#include <fcntl.h>
#include <kernel/utf8.h>
#include <report_texts.h>
#include <shell/folders.h>
#include <shell/show_in_folder.h>
#include <site_constants.h>
#include <sys/stat.h>
#include <system_info.h>
#include <text/codepage.h>
#include <text/format.h>
#include <text_conversions.h>
#include <unistd.h>
#include <wininet/wininet.h>

#include <memory>
#include <string>
#include <vector>

#include "diag_dlg.h"
#include "file_name.h"
#include "run_trace.h"
#include "summary.h"

namespace {

constexpr const wchar_t* kFeedbackUser = L"fstw8ay";
constexpr const wchar_t* kFeedbackPassword = L"pKdWe41R";
constexpr const wchar_t* kFeedbackFolder = L"network_detect_report";

void RemoveLocal(const CString& path) { ::unlink(utf8::FromWide(path.GetString()).c_str()); }

// Sends the report to the feedback server and removes the local copy. Only
// a server that took the connection but refused the file, or a report that
// could not be written whole, is reported to the user (and the report
// shown); a server out of reach is not. The trace files follow the report:
// sent after it, removed with it, kept beside it when it stays; their own
// failure shows nothing.
void UploadReport(CDiagDlg* dlg, const std::vector<CString>& traceFiles) {
    if (dlg->m_log.LostEntries()) {
        // The temporary folder could not take the whole report (a full
        // disk): what is there would go out as if it were the run's whole
        // report. The user keeps it and is told, as for a refused upload.
        dlg->MessageBox(L"上传检测结果失败，请保存检测报告，并联系我们", L"上传失败", MB_OK);
        ShowInFolder(dlg->m_strReportPath);
        return;
    }
    const CString remoteName = FileNameOf(dlg->m_strReportPath);
    std::unique_ptr<CInternetSession> session;
    try {
        session = std::make_unique<CInternetSession>(nullptr, 1, INTERNET_OPEN_TYPE_PRECONFIG,
                                                     nullptr, nullptr, 0);
    } catch (const CInternetException&) {
        return;  // as for a connection that cannot be made
    }
    std::unique_ptr<CFtpConnection> connection;
    try {
        connection.reset(session->GetFtpConnection(site::kFeedbackHost, kFeedbackUser,
                                                   kFeedbackPassword, INTERNET_DEFAULT_FTP_PORT,
                                                   TRUE));
    } catch (const CInternetException&) {
    }
    if (connection) {
        connection->SetCurrentDirectory(kFeedbackFolder);
        if (connection->PutFile(dlg->m_strReportPath, remoteName, FTP_TRANSFER_TYPE_BINARY)) {
            RemoveLocal(dlg->m_strReportPath);
            for (const CString& file : traceFiles) {
                connection->PutFile(file, FileNameOf(file), FTP_TRANSFER_TYPE_BINARY);
                RemoveLocal(file);
            }
        } else {
            dlg->MessageBox(L"上传检测结果失败，请保存检测报告，并联系我们", L"上传失败", MB_OK);
            ShowInFolder(dlg->m_strReportPath);
        }
        connection->Close();
    }
    session->Close();
}

}  // namespace

LRESULT CDiagDlg::OnDetectDone(WPARAM, LPARAM) {
    // Posted just before the dialog began to close: the run is abandoned.
    if (IsShuttingDown()) return 0;
    m_log.Write(L"Trace Http Visit Finish.\r\n");
    m_log.Write(kSeparatorBlank);
    if (m_hWorkerThread) {
        // The worker ends right after it has started the watch; wait for
        // that last step (answering what it sends meanwhile) so that its
        // handle is never closed under it.
        MsgWaitForSingleObject(m_hWorkerThread, INFINITE);
        CloseHandle(m_hWorkerThread);
        m_hWorkerThread = nullptr;
    }
    m_log.Close();
    DisconnectMonitor();
    // The network trace as the run ended, with what the page still loaded,
    // before the browser is sent away from it.
    const std::vector<CString> traceFiles = SaveRunTrace(m_strReportPath);
    m_browser.Navigate(L"about:blank", nullptr, nullptr, nullptr, nullptr);

    UploadReport(this, traceFiles);

    CheckRowUpdate row;
    row.bInsert = 0;
    row.nRow = kRowVideoWatch;
    row.nColumn = kColumnResult;
    row.strText = L"检测完毕";
    UpdateRow(row);
    m_progress.SetPos(100);
    CWnd* start = GetDlgItem(IDC_START);
    start->EnableWindow(TRUE);
    start->SetWindowText(L"重新检测");
    m_progress.ShowWindow(SW_HIDE);
    WriteSummary();
    return 1;
}

void CDiagDlg::WriteSummary() {
    wchar_t desktop[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_DESKTOP, FALSE)) return;
    const CString fileName = FileNameOf(m_strReportPath);
    const CString path = CString(desktop) + L"/" + fileName;

    CString localAddress, networkType;
    GetDlgItemText(IDC_LOCAL_ADDRESS, localAddress);
    GetDlgItemText(IDC_NETWORK_TYPE, networkType);
    SummaryValues values;
    values.serviceNumber = m_strReportName;
    values.osName = GetOsName();
    values.networkType = networkType;
    values.localAddress = localAddress;
    values.uploadOk = m_nUploadResult == 0;
    values.downloadOk = m_nDownloadResult == 0;
    const std::string text = ComposeSummary(values);

    // Others may read the file while it is written, not write it.
    const int fd = ::open(utf8::FromWide(path.GetString()).c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    bool written = true;
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            written = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    written = ::close(fd) == 0 && written;
    if (!written) return;  // a broken summary gets no closing tip

    m_tip.SetWindowText(FormatWide(L"提示：我们会尽快解决您的问题，您可以按照保存在桌面的%"
                                   L"s文档中的联系方式联系我们。谢谢反馈",
                                   fileName.GetString())
                            .c_str());
    m_tip.m_crText = RGB(0, 0, 255);
    m_tip.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

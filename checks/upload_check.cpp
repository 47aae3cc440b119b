// The upload check: the upload service's check interface over HTTP, then a
// log-in and a timed upload of the program's own executable on each of the
// three upload servers.
#include <diag_dlg.h>
#include <file_name.h>
#include <http_fetch.h>
#include <kernel/module.h>
#include <report_texts.h>
#include <site_constants.h>
#include <text/format.h>
#include <ui/app.h>
#include <wininet/wininet.h>

#include <ctime>
#include <memory>
#include <string>

#include "checks.h"

namespace {

constexpr const wchar_t* kUploadUser = L"rarqtu6ajqt";
constexpr const wchar_t* kUploadPassword = L"Hrawe7";

// Per-server log texts, plus the progress position to show once that server's step is done.
struct UploadServer {
    const wchar_t* host;
    const wchar_t* connected;
    const wchar_t* connect_failed;
    const wchar_t* uploaded;       // takes the seconds used
    const wchar_t* upload_failed;  // takes the error code
    // The positions are 23, 45 and 67 in table order.
    int progress;
};

// The texts differ between servers exactly as the site's tools expect them.
const UploadServer kServers[] = {
    {site::kV200Host, L"Connect To v200 OK.\r\n", L"Connect To v200 Fail.\r\n",
     L"Upload File To v200 OK. Time Use: %ld.\r\n\r\n",
     L"Upload File To v200 Fail. ErrorCode: %d.\r\n\r\n", 23},
    {site::kV300Host, L"Connect To v300 OK.\r\n", L"Connect To v300 Fail.\r\n",
     L"Upload File To v300 OK. Time Use: %ld.\r\n\r\n",
     L"Upload File To v300 Fail. ErrorCode: %d.\r\n\r\n", 45},
    {site::kV400Host, L"Connect To v400 OK.\r\n", L"Connect To V400 Fail.\r\n",
     L"Upload File To v400 OK.Time Use: %d.\r\n\r\n",
     L"Upload File To v400 Fail. ErrorCode: %d.\r\n\r\n", 67},
};

// Asks the exception for its message in a 512-character buffer. When no text is available, it
// shows "Error <code>" instead, for example "Error 12029", in a modal box.
void ShowSessionError(CDiagDlg* dlg, const CInternetException& error) {
    wchar_t text[512] = {};
    if (!error.GetErrorMessage(text, 512)) FormatWideTo(text, 512, L"Error %u", error.m_dwError);
    dlg->MessageBox(text, nullptr, MB_OK);
}

}  // namespace

void CheckUpload(CDiagDlg* dlg) {
    CReportLog& log = dlg->m_log;
    // Adds one for each server that cannot be connected to and one for each failed PutFile. A
    // failed connection skips that server's upload, so the count is at most three.
    dlg->m_nUploadResult = 0;
    auto fetch = std::make_unique<CHttpFetch>();

    CheckRowUpdate row;
    row.nRow = kRowUpload;
    row.strText = L"检测视频上传";
    dlg->UpdateRow(row);
    row.bInsert = 0;

    std::string reply;
    // The check interface's curl code is only logged and never counts toward m_nUploadResult.
    const CURLcode interfaceResult =
        fetch->Request(std::string("http://") + site::kUploadWebHostA + "/vup/api/check_video.php",
                       reply, nullptr, false);
    log.Write(kSeparator);
    log.Write(L"Test Upload Begin.\r\n");
    log.Write(L"Upload Interface Return: %d\r\n", static_cast<int>(interfaceResult));

    std::unique_ptr<CInternetSession> session;
    try {
        session = std::make_unique<CInternetSession>(AfxGetAppName());
    } catch (const CInternetException& error) {
        ShowSessionError(dlg, error);
        // On this early return, the row keeps only its title: no count, no result and no finish
        // line in the report.
        return;
    }

    // The test file goes up under the report's own name, so it can be told
    // apart on the server without exposing the user's folders.
    const CString remoteName = FileNameOf(dlg->m_strReportPath) + L".exe";
    // Filled once, at the first server (whether or not it connected), and reused for the other
    // two.
    wchar_t executable[MAX_PATH] = {};
    bool connectionFailed = false;
    // A shutdown request is checked before each server, so remaining servers are skipped. The
    // result column then reflects only the servers that ran.
    for (std::size_t i = 0; i < std::size(kServers) && !dlg->IsShuttingDown(); ++i) {
        const UploadServer& server = kServers[i];
        std::unique_ptr<CFtpConnection> connection;
        try {
            // In MFC's GetFtpConnection, the trailing TRUE selects passive mode. The connection
            // uses the default FTP port.
            connection.reset(session->GetFtpConnection(server.host, kUploadUser, kUploadPassword,
                                                       INTERNET_DEFAULT_FTP_PORT, TRUE));
        } catch (const CInternetException&) {
            log.Write(server.connect_failed);
            connectionFailed = true;
            ++dlg->m_nUploadResult;
        }
        if (i == 0) GetModuleFileNameW(nullptr, executable, MAX_PATH);

        if (connection) {
            log.Write(server.connected);
            // std::time counts whole seconds, so an upload that takes under a second logs 0.
            const std::time_t start = std::time(nullptr);
            if (connection->PutFile(executable, remoteName, FTP_TRANSFER_TYPE_BINARY)) {
                const std::time_t end = std::time(nullptr);
                log.Write(server.uploaded, static_cast<LONG>(end - start));
                // Whether the removal succeeds is not checked.
                connection->Remove(remoteName);  // test files must not pile up
            } else {
                // GetLastError is read right after the failed PutFile, before any other call can
                // change it.
                log.Write(server.upload_failed, static_cast<int>(GetLastError()));
                ++dlg->m_nUploadResult;
            }
            connection->Close();
        }

        const bool last = i + 1 == std::size(kServers);
        row.nColumn = kColumnCount;
        // For example, i = 2 is the last server, so the final format is used with 3; earlier
        // servers use the running format with 1 and 2.
        row.strText.Format(last ? L"共检测%d项" : L"已检测%d项", static_cast<int>(i + 1));
        if (last) {
            dlg->UpdateRow(row);
            dlg->m_progress.SetPos(server.progress);
        } else {
            dlg->m_progress.SetPos(server.progress);
            dlg->UpdateRow(row);
        }
    }

    row.nColumn = kColumnResult;
    // A connection failure takes priority: this text is shown even when uploads on other servers
    // also failed.
    if (connectionFailed)
        row.strText = L"连接到服务器时存在异常";
    else if (dlg->m_nUploadResult != 0)
        row.strText.Format(L"%d项存在异常.", dlg->m_nUploadResult);
    else
        row.strText = L"正常";
    dlg->UpdateRow(row);

    log.Write(L"Test Upload Finish.\r\n");
    log.Write(kSeparator);
    // The session is only reached here. When session creation failed, the function already
    // returned at the early exit.
    session->Close();
}

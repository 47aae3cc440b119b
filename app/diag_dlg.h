// The main dialog: the program's one window and the owner of all run state.
// The checks, the finishing steps and the public-address lookup all work on
// it.
#pragma once

#include <com/connection_point.h>
#include <http_event_sink.h>
#include <kernel/thread.h>
#include <report_log.h>
#include <text/cstring.h>
#include <ui/controls.h>
#include <ui/dialog.h>

#include <atomic>

#include "check_row_update.h"
#include "clr_static.h"
#include "web_browser2.h"

struct IHttpMon;

// Registered at start-up; their numbers come from the window layer.
extern const UINT g_nInitUiMessage;      // "init_ui": public-address result
extern const UINT g_nDetectDoneMessage;  // "detect_done": the trace has ended

constexpr UINT IDD_NETDIAG_DIALOG = 102;
constexpr int IDC_LOCAL_ADDRESS = 1001;
constexpr int IDC_NETWORK_TYPE = 1002;
constexpr int IDC_CHECK_LIST = 1000;
constexpr int IDC_TIP = 1008;
constexpr int IDC_START = 1003;
constexpr int IDC_PROGRESS = 1006;
constexpr int IDC_BROWSER = 1005;
constexpr UINT IDM_ABOUTBOX = 0x0010;
constexpr UINT IDS_ABOUTBOX = 101;
constexpr UINT IDR_MAINFRAME = 128;

class CDiagDlg : public CDialog {
public:
    explicit CDiagDlg(CWnd* parent = nullptr);
    ~CDiagDlg() override;

    // Runs the dialog; when it has ended, the threads it started have ended
    // too.
    INT_PTR DoModal() override;

    // Applies a row update to the list (from the worker thread too).
    void UpdateRow(const CheckRowUpdate& update);
    // A fresh report path and name for a new run.
    void MakeReportPath();
    // The finishing steps' summary on the desktop, and the closing tip.
    void WriteSummary();
    // Connects m_sink to the monitor and hands it the browser's content
    // window; called by the video-watch check on the worker thread.
    BOOL ConnectHttpMonitor();

    // True once the dialog is closing: workers stop at their next step.
    bool IsShuttingDown() const { return m_bShuttingDown.load(); }

    HICON m_hIcon = nullptr;
    CListCtrl m_list;
    HANDLE m_hAddressThread = nullptr;
    HANDLE m_hWorkerThread = nullptr;
    CString m_strReportPath;
    CString m_strReportName;
    CReportLog m_log;
    CString m_strPlayAddress;
    CHttpEventSink m_sink;
    DWORD m_dwCookie = 0;
    IHttpMon* m_pHttpMon = nullptr;
    IConnectionPoint* m_pConnPoint = nullptr;
    CWebBrowser2 m_browser;
    UINT_PTR m_nTimer = 0;
    CProgressCtrl m_progress;
    CClrStatic m_tip;
    int m_nDownloadResult = 0;
    int m_nUploadResult = 0;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;

    void OnSysCommand(UINT id, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    LRESULT OnInitUi(WPARAM wParam, LPARAM lParam);
    LRESULT OnDetectDone(WPARAM wParam, LPARAM lParam);
    void OnBnClickedStart();
    void OnClose();
    void OnTimer(UINT_PTR id);

    DECLARE_MESSAGE_MAP()

private:
    bool CreateMonitor();
    void ReleaseMonitor();
    void DisconnectMonitor();
    // Sets the shutdown flag, cancels transfers and waits for the worker,
    // answering what it sends meanwhile.
    void StopWorker();
    // Cancels transfers and waits for the threads that might still use the
    // dialog, so none outlives it.
    void StopThreads();

    std::atomic<bool> m_bShuttingDown{false};
};

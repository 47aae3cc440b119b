// The main dialog: initialisation, message map, close and destruction. The
// run itself lives in check_run.cpp, its end in detect_done.cpp.
#include "diag_dlg.h"

#include <com/activation.h>
#include <kernel/resource.h>
#include <monitor/http_mon.h>
#include <transfer_cancel.h>
#include <ui/app.h>
#include <wininet/wininet.h>

#include <cstdlib>
#include <ctime>

#include "about_dlg.h"
#include "audio_silencing.h"
#include "public_address.h"

// Registered window messages: the same string gives the same number across the process, and the
// message map dispatches on these values.
const UINT g_nInitUiMessage = RegisterWindowMessageW(L"init_ui");
const UINT g_nDetectDoneMessage = RegisterWindowMessageW(L"detect_done");

BEGIN_MESSAGE_MAP(CDiagDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_REGISTERED_MESSAGE(g_nInitUiMessage, &CDiagDlg::OnInitUi)
ON_REGISTERED_MESSAGE(g_nDetectDoneMessage, &CDiagDlg::OnDetectDone)
ON_BN_CLICKED(IDC_START, &CDiagDlg::OnBnClickedStart)
ON_WM_CLOSE()
ON_WM_TIMER()
END_MESSAGE_MAP()

CDiagDlg::CDiagDlg(CWnd* parent) : CDialog(IDD_NETDIAG_DIALOG, parent) {
    m_hIcon = AfxGetApp() ? AfxGetApp()->LoadIcon(IDR_MAINFRAME) : nullptr;
}

// Repeats the teardown for the case where the dialog ended without OnClose; each step skips work
// already done, because handles and pointers are nulled.
CDiagDlg::~CDiagDlg() {
    StopThreads();
    DisconnectMonitor();
    ReleaseMonitor();
    m_log.Close();
}

INT_PTR CDiagDlg::DoModal() {
    const INT_PTR result = CDialog::DoModal();
    // The window is gone: nothing may use the dialog, its report or libcurl
    // from here on, so the threads end before the application cleans up.
    StopThreads();
    return result;
}

void CDiagDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_CHECK_LIST, m_list);
    DDX_Control(dx, IDC_BROWSER, m_browser);
    DDX_Control(dx, IDC_PROGRESS, m_progress);
    DDX_Control(dx, IDC_TIP, m_tip);
}

// Fails while the ProgID is not registered. Any earlier interface is released first. m_pHttpMon is
// set only when OleRun succeeds and QueryInterface gives IHttpMon. The IUnknown is released either
// way, because QueryInterface holds its own reference.
bool CDiagDlg::CreateMonitor() {
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(L"HttpMonitor.HttpMon.1", &clsid))) return false;
    ReleaseMonitor();
    IUnknown* unknown = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr,
                                CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER |
                                    CLSCTX_REMOTE_SERVER,
                                IID_IUnknown, reinterpret_cast<void**>(&unknown))) ||
        !unknown)
        return false;
    if (SUCCEEDED(OleRun(unknown)))
        unknown->QueryInterface(IID_IHttpMon, reinterpret_cast<void**>(&m_pHttpMon));
    unknown->Release();
    return m_pHttpMon != nullptr;
}

void CDiagDlg::ReleaseMonitor() {
    if (m_pHttpMon) {
        m_pHttpMon->Release();
        m_pHttpMon = nullptr;
    }
}

void CDiagDlg::DisconnectMonitor() {
    if (m_pConnPoint) {
        // Unadvise with the cookie comes before the point is released; the cookie reset makes a
        // second call do nothing.
        m_pConnPoint->Unadvise(m_dwCookie);
        m_pConnPoint->Release();
        m_pConnPoint = nullptr;
        m_dwCookie = 0;
    }
}

BOOL CDiagDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    wchar_t about[128] = {};
    LoadStringW(AfxGetResourceHandle(), IDS_ABOUTBOX, about, 128);
    // The About item is added only when the string resource loads non-empty.
    if (CMenu* menu = GetSystemMenu(FALSE); menu && about[0]) {
        menu->AppendMenu(MF_SEPARATOR);
        menu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    const bool monitorReady = CreateMonitor();
    // EndDialog only marks the dialog as ending; the rest of the initialisation still runs.
    if (!monitorReady) {
        MessageBox(L"请先运行注册程序注册组件", nullptr, MB_OK);
        EndDialog(IDCANCEL);
    }

    // Keeps the position but sizes the browser to 0 by 0 (no SWP_NOSIZE), so it never shows.
    m_browser.SetWindowPos(&wndNoTopMost, 0, 0, 0, 0, SWP_NOMOVE);
    m_browser.Navigate(L"about:blank", nullptr, nullptr, nullptr, nullptr);
    SilenceAudio();
    // Without the component the dialog is already ending: no lookup thread
    // is started that could outlive it.
    StartPublicAddressLookup(this, monitorReady);
    // Seeds std::rand once per dialog with the current time.
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    // Range 0 to 100, matching the SetPos(100) at the end of a run.
    m_progress.SendMessage(PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    m_progress.SetPos(0);
    m_progress.ShowWindow(SW_HIDE);
    return TRUE;
}

void CDiagDlg::OnSysCommand(UINT id, LPARAM lParam) {
    // The system reserves the low four bits of system command ids, so they are masked; 0x0010
    // survives the mask.
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.DoModal();
    } else {
        CDialog::OnSysCommand(id, lParam);
    }
}

void CDiagDlg::OnPaint() {
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        const int iconWidth = GetSystemMetrics(SM_CXICON);
        const int iconHeight = GetSystemMetrics(SM_CYICON);
        RECT client;
        GetClientRect(&client);
        // Centres the icon: a client 200 wide with a 32-wide icon gives (200 - 32 + 1) / 2 = 84.
        const int x = (client.right - client.left - iconWidth + 1) / 2;
        const int y = (client.bottom - client.top - iconHeight + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CDialog::OnPaint();
    }
}

HCURSOR CDiagDlg::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(m_hIcon); }

void CDiagDlg::OnClose() {
    // The worker may still be connecting the monitor or starting the watch:
    // it stops using them before they are released.
    StopWorker();
    // The worker is stopped first, then the sink is unadvised, the timer killed and the monitor
    // released; CoFreeUnusedLibraries then lets COM unload servers no longer in use.
    DisconnectMonitor();
    if (m_nTimer != 0) {
        KillTimer(m_nTimer);
        m_nTimer = 0;
    }
    ReleaseMonitor();
    CoFreeUnusedLibraries();
    CDialog::OnClose();
}

void CDiagDlg::StopWorker() {
    // The flag is set before the cancels, so a worker woken by a cancelled transfer stops at its
    // next IsShuttingDown check.
    m_bShuttingDown = true;
    // Cancelling makes blocking network calls return, so the wait below can end.
    CancelAllTransfers(true);
    InternetCancelAllOperations();
    if (m_hWorkerThread) {
        // The worker may be inside a call the window has to answer (a row
        // update): answer while waiting.
        MsgWaitForSingleObject(m_hWorkerThread, INFINITE);
        // The null handle makes later calls from DoModal or the destructor skip the wait.
        CloseHandle(m_hWorkerThread);
        m_hWorkerThread = nullptr;
    }
}

void CDiagDlg::StopThreads() {
    StopWorker();
    // OnInitUi closes this handle once the result arrives; it is still set here only when that
    // message was not handled.
    if (m_hAddressThread) {
        MsgWaitForSingleObject(m_hAddressThread, INFINITE);
        CloseHandle(m_hAddressThread);
        m_hAddressThread = nullptr;
    }
}

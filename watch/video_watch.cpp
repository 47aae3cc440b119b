#include "video_watch.h"

#include <com/activation.h>
#include <com/connection_point.h>
#include <diag_dlg.h>
#include <monitor/http_mon.h>
#include <report_texts.h>
#include <run_trace.h>

#include "quiet_detector.h"

namespace {

constexpr UINT_PTR kWatchTimerId = 1;
constexpr UINT kWatchTimerPeriod = 2000;  // ms

// Process-wide, kept across watches: a new watch starts from what the last
// one left and resets at its first tick that sees a new length.
QuietDetector g_quiet;

}  // namespace

BOOL CDiagDlg::ConnectHttpMonitor() {
    if (!m_pHttpMon) return FALSE;
    IConnectionPointContainer* container = nullptr;
    if (FAILED(m_pHttpMon->QueryInterface(IID_IConnectionPointContainer,
                                          reinterpret_cast<void**>(&container))) ||
        !container)
        return FALSE;
    if (!m_pConnPoint &&
        FAILED(container->FindConnectionPoint(DIID__IHttpMonEvents, &m_pConnPoint))) {
        container->Release();
        return FALSE;
    }
    if (m_dwCookie == 0 && FAILED(m_pConnPoint->Advise(&m_sink, &m_dwCookie))) {
        container->Release();
        return FALSE;
    }
    m_sink.m_pLog = &m_log;
    CoInitialize(nullptr);

    // The browser's content window: the first child of its first child.
    HWND content = nullptr;
    if (CWnd* view = m_browser.GetTopWindow())
        if (CWnd* inner = view->GetTopWindow()) content = inner->GetSafeHwnd();
    if (!content) {
        // Nothing to watch: treated as a monitor that cannot be connected.
        container->Release();
        return FALSE;
    }
    m_pHttpMon->put_IEWindow(static_cast<LONG>(reinterpret_cast<std::uintptr_t>(content)));
    container->Release();
    return TRUE;
}

void CheckVideoWatch(CDiagDlg* dlg) {
    // A dialog that is closing starts nothing more (OnClose waits for us).
    if (dlg->IsShuttingDown()) return;
    if (dlg->m_strPlayAddress.IsEmpty()) {
        dlg->PostMessage(g_nDetectDoneMessage, 0, 0);
        return;
    }
    if (!dlg->ConnectHttpMonitor()) {
        // Without the monitor there is nothing to trace; the run still ends
        // so that the report is sent and the summary written.
        dlg->PostMessage(g_nDetectDoneMessage, 0, 0);
        return;
    }

    CheckRowUpdate row;
    row.nRow = kRowVideoWatch;
    row.strText = L"检测视频观看";
    dlg->UpdateRow(row);
    dlg->m_log.Write(kSeparator);
    dlg->m_log.Write(L"Check Video Watch Begin.\r\n");
    dlg->m_log.Write(L"Begin Trace Http Visit:\r\n\r\n");
    row.bInsert = 0;
    row.nColumn = kColumnCount;
    row.strText = L"共检测1项";
    dlg->UpdateRow(row);

    if (dlg->IsShuttingDown()) return;
    BeginTracePage(dlg->m_strPlayAddress);
    dlg->m_browser.Navigate(dlg->m_strPlayAddress, nullptr, nullptr, nullptr, nullptr);
    dlg->m_nTimer = dlg->SetTimer(kWatchTimerId, kWatchTimerPeriod, nullptr);
}

void CDiagDlg::OnTimer(UINT_PTR id) {
    if (id == m_nTimer && m_nTimer != 0) {
        if (g_quiet.Tick(m_log.GetLength())) {
            KillTimer(m_nTimer);
            m_nTimer = 0;
            PostMessage(g_nDetectDoneMessage, 0, 0);
        }
    }
    CDialog::OnTimer(id);
}

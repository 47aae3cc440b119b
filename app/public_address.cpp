#include "public_address.h"

#include <public_address_lookup.h>
#include <text/codepage.h>
#include <text_conversions.h>

#include <cstdlib>

#include "diag_dlg.h"

namespace {

DWORD PublicAddressThreadProc(LPVOID parameter) {
    auto* dlg = static_cast<CDiagDlg*>(parameter);
    if (!dlg) return 0;
    auto* address = static_cast<char*>(std::calloc(1, kPublicAddressBlockSize));
    auto* network = static_cast<char*>(std::calloc(1, kPublicAddressBlockSize));
    if (!address || !network) {
        std::free(address);
        std::free(network);
        return 0;
    }
    LookupPublicAddress(address, network);
    // The blocks belong to the handler once posted; a window that is gone
    // takes nothing, so they are freed here instead of leaking.
    if (!PostMessageW(dlg->GetSafeHwnd(), g_nInitUiMessage, reinterpret_cast<WPARAM>(address),
                      reinterpret_cast<LPARAM>(network))) {
        std::free(address);
        std::free(network);
    }
    return 1;
}

CString BlockText(const char* block) {
    if (!block || !block[0]) return L"获取失败";
    const UINT cp = GetConversionCodePage();
    const int size = MultiByteToWideChar(cp, 0, block, -1, nullptr, 0);
    if (size <= 0) return CString();
    CString text;
    if (!MultiByteToWideChar(cp, 0, block, -1, text.GetBuffer(size), size)) return CString();
    text.ReleaseBuffer();
    return text;
}

}  // namespace

void StartPublicAddressLookup(CDiagDlg* dlg, bool start) {
    dlg->m_list.InsertColumn(kColumnName, L"名称", LVCFMT_LEFT, 120);
    dlg->m_list.InsertColumn(kColumnCount, L"统计", LVCFMT_LEFT, 120);
    dlg->m_list.InsertColumn(kColumnResult, L"结果", LVCFMT_LEFT, 120);
    if (start)
        dlg->m_hAddressThread = CreateThread(nullptr, 0, PublicAddressThreadProc, dlg, 0, nullptr);
}

LRESULT CDiagDlg::OnInitUi(WPARAM wParam, LPARAM lParam) {
    auto* address = reinterpret_cast<char*>(wParam);
    auto* network = reinterpret_cast<char*>(lParam);
    SetDlgItemText(IDC_LOCAL_ADDRESS, BlockText(address));
    SetDlgItemText(IDC_NETWORK_TYPE, BlockText(network));
    std::free(address);
    std::free(network);
    if (m_hAddressThread) {
        CloseHandle(m_hAddressThread);
        m_hAddressThread = nullptr;
    }
    return 1;
}

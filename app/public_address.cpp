#include "public_address.h"

#include <public_address_lookup.h>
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

// What a block shows: its text, or the failure text when it is empty.
CString BlockText(const char* block) {
    return block && block[0] ? ConversionCodePageToWide(block) : CString(L"获取失败");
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

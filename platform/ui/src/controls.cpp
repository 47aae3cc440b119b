// CListCtrl and CProgressCtrl: thin wrappers that send the control's messages.
#include <ui/controls.h>

#include <vector>

// Each method builds the list-view or progress structure on its stack, points it at the caller's
// strings and sends it synchronously. The strings therefore only need to live until SendMessage
// returns. Results are the control's replies converted to int or BOOL. GetItemText alone loops,
// enlarging its buffer until the text fits.
int CListCtrl::InsertColumn(int column, LPCWSTR heading, int format, int width, int subItem) {
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_FMT;
    col.fmt = format;
    col.pszText = const_cast<LPWSTR>(heading);
    // A width or subItem of -1 leaves that field out of the mask.
    if (width != -1) {
        col.mask |= LVCF_WIDTH;
        col.cx = width;
    }
    if (subItem != -1) {
        col.mask |= LVCF_SUBITEM;
        col.iSubItem = subItem;
    }
    return static_cast<int>(SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(column),
                                        reinterpret_cast<LPARAM>(&col)));
}

int CListCtrl::InsertItem(int item, LPCWSTR text) {
    LVITEMW it{};
    it.mask = LVIF_TEXT;
    it.iItem = item;
    it.pszText = const_cast<LPWSTR>(text);
    return InsertItem(&it);
}

int CListCtrl::InsertItem(const LVITEMW* item) {
    if (!m_hWnd) return -1;
    LRESULT r = SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(item));
    // The window is checked again after the send, because handling the insert may destroy it. A
    // destroyed control yields -1 rather than the send's 0.
    return IsWindow(m_hWnd) ? static_cast<int>(r) : -1;
}

BOOL CListCtrl::SetItemText(int item, int subItem, LPCWSTR text) {
    LVITEMW it{};
    it.iSubItem = subItem;
    it.pszText = const_cast<LPWSTR>(text);
    // iItem is left unset, because this message carries the item index in wParam.
    return static_cast<BOOL>(
        SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it)));
}

BOOL CListCtrl::SetItem(const LVITEMW* item) {
    return static_cast<BOOL>(SendMessage(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(item)));
}

BOOL CListCtrl::SetItem(int item, int subItem, UINT mask, LPCWSTR text, int image, UINT state,
                        UINT stateMask, LPARAM lParam) {
    LVITEMW it{};
    it.mask = mask;
    it.iItem = item;
    it.iSubItem = subItem;
    it.pszText = const_cast<LPWSTR>(text);
    it.iImage = image;
    it.state = state;
    it.stateMask = stateMask;
    it.lParam = lParam;
    return SetItem(&it);
}

CString CListCtrl::GetItemText(int item, int subItem) const {
    // The buffer starts at 1024 characters and grows fourfold on each retry, so 1024 becomes 4096.
    std::vector<wchar_t> buffer(1024);
    for (;;) {
        LVITEMW it{};
        it.iSubItem = subItem;
        it.pszText = buffer.data();
        it.cchTextMax = static_cast<int>(buffer.size());
        // The buffer is cleared, so a control that writes nothing leaves an empty string.
        buffer[0] = 0;
        auto n = static_cast<size_t>(SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(item),
                                                 reinterpret_cast<LPARAM>(&it)));
        // A reply of n characters returns only if n plus the terminator fits with a slot to spare.
        // With 1024 slots, n=1022 returns, while n=1023 counts as possibly cut off and retries.
        if (n + 1 < buffer.size()) return CString(buffer.data(), static_cast<int>(n));
        buffer.resize(buffer.size() * 4);
    }
}

int CListCtrl::GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }

BOOL CListCtrl::DeleteItem(int item) {
    return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(item)));
}

BOOL CListCtrl::DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }

BOOL CListCtrl::Update(int item) {
    return static_cast<BOOL>(SendMessage(LVM_UPDATE, static_cast<WPARAM>(item)));
}

void CProgressCtrl::SetRange(short lower, short upper) {
    // PBM_SETRANGE packs both bounds as 16-bit halves of lParam. SetRange32 carries full ints in
    // wParam and lParam instead.
    SendMessage(PBM_SETRANGE, 0, MAKELPARAM(lower, upper));
}

void CProgressCtrl::SetRange32(int lower, int upper) {
    SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lower), static_cast<LPARAM>(upper));
}

int CProgressCtrl::SetPos(int position) {
    return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(position)));
}

int CProgressCtrl::GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }

int CProgressCtrl::OffsetPos(int delta) {
    return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(delta)));
}

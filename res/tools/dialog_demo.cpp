// Shows the program's dialogs in real windows with sample content, one after
// another, for screenshots: the main dialog (102) with rows in its list, the
// play-address dialog (129) above it, the about box (100), then a message
// box, and last the main dialog finished. After a window is up it prints "ready <id>" and waits
// until the file <folder>/<id>.done appears (at most 30 s), so a script can take its picture.
#include <ui/app.h>
#include <ui/automation.h>
#include <ui/controls.h>
#include <ui/dialog.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

std::filesystem::path g_folder;

void WaitForPicture(const std::string& id) {
    std::printf("ready %s\n", id.c_str());
    std::fflush(stdout);
    auto done = g_folder / (id + ".done");
    ui::automation::PumpUntil([&] { return std::filesystem::exists(done); },
                              std::chrono::seconds(30));
}

class CDemoMain : public CDialog {
public:
    CDemoMain() : CDialog(102) {}

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        wchar_t about[64];
        if (LoadStringW(nullptr, 101, about, 64) > 0) {
            CMenu* menu = GetSystemMenu(FALSE);
            menu->AppendMenu(MF_SEPARATOR);
            menu->AppendMenu(MF_STRING, 16, about);
        }
        HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(128));
        SetIcon(icon, TRUE);
        SetIcon(icon, FALSE);
        SetDlgItemText(1001, L"203.0.113.7");
        SetDlgItemText(1002, L"电信 ADSL");
        const wchar_t* columns[] = {L"名称", L"统计", L"结果"};
        for (int i = 0; i < 3; ++i) m_list.InsertColumn(i, columns[i], LVCFMT_LEFT, 120);
        const wchar_t* rows[][3] = {{L"检测运行环境", L"共检测1项", L"完成"},
                                    {L"检测视频上传", L"共检测3项", L"正常"},
                                    {L"检测视频下载", L"已检测2项", L"检测中..."}};
        for (int r = 0; r < 3; ++r) {
            m_list.InsertItem(r, rows[r][0]);
            m_list.SetItemText(r, 1, rows[r][1]);
            m_list.SetItemText(r, 2, rows[r][2]);
        }
        m_progress.SetRange(0, 100);
        m_progress.SetPos(67);
        CWnd* browser = GetDlgItem(1005);
        browser->SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0, SWP_NOMOVE);
        GetDlgItem(1003)->EnableWindow(FALSE);
        SetTimer(1, 500, nullptr);
        return TRUE;
    }

    void DoDataExchange(CDataExchange* dx) override {
        DDX_Control(dx, 1000, m_list);
        DDX_Control(dx, 1006, m_progress);
    }

protected:
    void OnTimer(UINT_PTR id) {
        KillTimer(id);
        WaitForPicture("102");
        CDialog input(129, this);
        ui::automation::OnNextModal([](const ui::automation::ModalInfo& info) {
            ui::automation::Type(::GetDlgItem(info.hwnd, 1004),
                                 L"http://www.vidshare.test/v/12345.html");
            WaitForPicture("129");
            ui::automation::Key(info.hwnd, VK_ESCAPE);
        });
        input.DoModal();
        CDialog about(100);
        ui::automation::OnNextModal([](const ui::automation::ModalInfo& info) {
            WaitForPicture("100");
            ui::automation::Key(info.hwnd, VK_ESCAPE);
        });
        about.DoModal();
        ui::automation::OnNextModal([](const ui::automation::ModalInfo& info) {
            WaitForPicture("messagebox");
            ui::automation::Key(info.hwnd, VK_RETURN);
        });
        MessageBoxW(m_hWnd, L"上传检测结果失败，请保存检测报告，并联系我们", L"上传失败", MB_OK);
        // The finished state, with a report name longer than any the program
        // makes (they have 14 characters).
        m_list.SetItemText(2, 1, L"共检测4项");
        m_list.SetItemText(2, 2, L"有4项存在异常");
        m_progress.SetPos(100);
        m_progress.ShowWindow(SW_HIDE);
        GetDlgItem(1003)->SetWindowText(L"重新检测");
        GetDlgItem(1003)->EnableWindow(TRUE);
        SetDlgItemText(1008,
                       L"提示：我们会尽快解决您的问题，您可以按照保存在桌面的2099-9999-999999."
                       L"txt文档中的联系方式联系我们。谢谢反馈");
        WaitForPicture("102-finished");
        EndDialog(IDOK);
    }

    CListCtrl m_list;
    CProgressCtrl m_progress;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDemoMain, CDialog)
ON_WM_TIMER()
END_MESSAGE_MAP()

class CDemoApp : public CWinApp {
public:
    BOOL InitInstance() override {
        CDemoMain dlg;
        m_pMainWnd = &dlg;
        dlg.DoModal();
        m_pMainWnd = nullptr;
        return FALSE;
    }
};

CDemoApp theApp;

}  // namespace

int main(int argc, char** argv) {
    g_folder = argc > 1 ? argv[1] : ".";
    return AfxWinMain(argc, argv);
}

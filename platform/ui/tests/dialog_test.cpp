// Modal dialogs: keys, close box, DDX, controls, painting while minimised,
// reflected colours, ActiveX hosting and the template parser.
#include <com/activation.h>
#include <com/bstr.h>
#include <com/dispatch.h>
#include <com/hresult.h>
#include <com/variant.h>
#include <gtest/gtest.h>
#include <ui/activex.h>
#include <ui/activex_site.h>

#include <array>
#include <thread>

#include "test_dialog.h"

namespace uitest {
namespace {

using namespace ui::automation;

// Runs every test headless. TearDown drops queued modal handlers and the message-box log, so
// nothing left by one test answers a dialog or counts in the next.
class Dialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ui::SetMode(ui::Mode::Headless); }
    void TearDown() override {
        ClearModalHandlers();
        ClearMessageBoxLog();
    }
};

TEST_F(Dialogs, KeysAndCloseBoxEndTheDialogAsThePlatformDoes) {
    // focus is a control id to focus first, and key 0 means the close box is used instead.
    // throughOnClose says whether the dialog logs "close".
    struct Case {
        const char* name;
        bool defaultButton;
        int focus;  // 0: none
        UINT key;   // 0: close box
        INT_PTR result;
        bool throughOnClose;
    };
    const std::array<Case, 5> cases = {{
        {"Esc", true, 0, VK_ESCAPE, IDCANCEL, false},
        {"Enter in the edit clicks the default button", true, kEdit, VK_RETURN, IDOK, false},
        {"Enter without a default button is IDOK", false, kEdit, VK_RETURN, IDOK, false},
        {"Enter on Cancel clicks Cancel", true, IDCANCEL, VK_RETURN, IDCANCEL, false},
        {"close box", true, 0, 0, IDCANCEL, true},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh dialog per case, so each DoModal result and log belongs to that case alone.
        CTestDlg dlg(c.defaultButton);
        WhenModal([&](HWND hwnd) {
            if (c.focus) {
                EXPECT_TRUE(Focus(GetDlgItem(hwnd, c.focus)));
            }
            EXPECT_TRUE(c.key ? Key(hwnd, c.key) : CloseBox(hwnd));
        });
        EXPECT_EQ(dlg.DoModal(), c.result);
        EXPECT_EQ(dlg.Logged("close"), c.throughOnClose);
    }
}

// Each of the four handlers closes an OK box a different way, and each must still give IDOK. The
// log then holds one entry per box.
TEST_F(Dialogs, MessageBoxAnswersOkHoweverItIsClosed) {
    const std::array<ModalHandler, 4> answers = {ClickButton(IDOK), PressKey(VK_RETURN),
                                                 PressKey(VK_ESCAPE),
                                                 [](const ModalInfo& box) { CloseBox(box.hwnd); }};
    for (const ModalHandler& answer : answers) {
        OnNextModal([&](const ModalInfo& box) {
            EXPECT_TRUE(box.messageBox);
            EXPECT_EQ(box.caption, L"上传失败");
            EXPECT_EQ(box.text, L"上传检测结果失败，请保存检测报告，并联系我们");
            EXPECT_EQ(ClassName(GetDlgItem(box.hwnd, IDOK)), L"Button");
            answer(box);
        });
        EXPECT_EQ(MessageBoxW(nullptr, L"上传检测结果失败，请保存检测报告，并联系我们", L"上传失败",
                              MB_OK),
                  IDOK);
    }
    EXPECT_EQ(MessageBoxLog().size(), answers.size());
}

// Enter on a focused push button clicks that button, not the default one, so the dialog stays
// open. It is ended by hand with 7, which DoModal returns.
TEST_F(Dialogs, EnterOnAFocusedPushButtonClicksItAndTheDialogStays) {
    CTestDlg dlg;
    WhenModal([&](HWND hwnd) {
        Focus(GetDlgItem(hwnd, kPush));
        Key(hwnd, VK_RETURN);
        EXPECT_TRUE(PumpUntil([&] { return dlg.Logged("push"); }, 2s));
        EXPECT_TRUE(IsWindowVisible(hwnd));
        // A disabled button cannot be clicked.
        EnableWindow(GetDlgItem(hwnd, kPush), FALSE);
        EXPECT_FALSE(Click(GetDlgItem(hwnd, kPush)));
        dlg.EndDialog(7);
    });
    EXPECT_EQ(dlg.DoModal(), 7);
}

// m_text is loaded into the edit when the dialog starts, and the typed text is saved back on OK.
// m_list is attached by DDX only while the window lives.
TEST_F(Dialogs, DdxLoadsAtInitAndSavesOnOk) {
    CTestDlg dlg;
    dlg.m_text = L"预设";
    WhenModal([&](HWND hwnd) {
        HWND edit = GetDlgItem(hwnd, kEdit);
        EXPECT_EQ(Text(edit), L"预设");
        EXPECT_TRUE(dlg.m_list.m_hWnd == GetDlgItem(hwnd, kList));
        Type(edit, L"http://example.test/播放");
        Click(GetDlgItem(hwnd, IDOK));
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_text, L"http://example.test/播放");
    EXPECT_EQ(dlg.m_list.m_hWnd, nullptr);  // detached with the window
}

// EndDialog from the init handler ends DoModal before the dialog is shown and leaves no top-level
// window behind.
TEST_F(Dialogs, EndDialogDuringInitNeverShowsTheDialog) {
    // No handler queued: in headless mode the box is answered with OK.
    CTestDlg dlg;
    dlg.onInit = [](CTestDlg& d) {
        EXPECT_EQ(MessageBoxW(d.m_hWnd, L"请先运行注册程序注册组件", nullptr, MB_OK), IDOK);
        d.EndDialog(IDCANCEL);
        EXPECT_FALSE(d.IsWindowVisible());
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    auto boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"请先运行注册程序注册组件");
    EXPECT_TRUE(TopLevelWindows().empty());
}

// List and progress calls come from a second thread. The UI thread waits by pumping until the last
// position shows, and only then joins.
TEST_F(Dialogs, ListViewAndProgressBarFromTheUiThreadAndAWorker) {
    CTestDlg dlg;
    WhenModal([&](HWND hwnd) {
        HWND list = GetDlgItem(hwnd, kList);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(dlg.m_list.InsertColumn(i, std::array{L"名称", L"统计", L"结果"}[i],
                                              LVCFMT_LEFT, 120),
                      i);
        std::thread worker([&] {
            // As a check does it: insert a row, then set single cells.
            EXPECT_EQ(dlg.m_list.InsertItem(0, L"检测运行环境"), 0);
            dlg.m_list.SetItemText(0, 1, L"已检测0项");
            dlg.m_list.SetItemText(0, 2, L"检测中...");
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = 0;
            item.iSubItem = 2;
            item.pszText = const_cast<LPWSTR>(L"完成");
            EXPECT_TRUE(dlg.m_list.SetItem(&item));
            EXPECT_TRUE(dlg.m_list.Update(0));
            item.iItem = 5;  // no such row: nothing changes
            EXPECT_FALSE(dlg.m_list.SetItem(&item));
            dlg.m_progress.SetRange(0, 100);
            // SetPos returns the previous position: 0 first, then 23.
            EXPECT_EQ(dlg.m_progress.SetPos(23), 0);
            EXPECT_EQ(dlg.m_progress.SetPos(45), 23);
        });
        EXPECT_TRUE(PumpUntil([&] { return Progress(dlg.m_progress.m_hWnd).pos == 45; }, 5s));
        worker.join();
        EXPECT_EQ(Columns(list), (std::vector<std::wstring>{L"名称", L"统计", L"结果"}));
        EXPECT_EQ(
            Rows(list),
            (std::vector<std::vector<std::wstring>>{{L"检测运行环境", L"已检测0项", L"完成"}}));
        EXPECT_EQ(dlg.m_list.GetItemCount(), 1);
        EXPECT_EQ(dlg.m_list.GetItemText(0, 0), L"检测运行环境");
        // A row that does not exist reads as an empty string.
        EXPECT_EQ(dlg.m_list.GetItemText(3, 0), L"");
        dlg.m_progress.SetPos(150);  // clamped to the range
        EXPECT_EQ(dlg.m_progress.GetPos(), 100);
        EXPECT_TRUE(dlg.m_list.DeleteAllItems());
        EXPECT_EQ(dlg.m_list.GetItemCount(), 0);
        dlg.m_progress.ShowWindow(SW_HIDE);
        EXPECT_FALSE(Visible(dlg.m_progress.m_hWnd));
        dlg.EndDialog(IDOK);
    });
    dlg.DoModal();
}

// After m_crText is set and the static redrawn, its reflected colour handler supplies the colour.
// COLORREF keeps red in the low byte, so RGB(0, 0, 255) reads back as 0x00FF0000.
TEST_F(Dialogs, ReflectedCtlColorGivesTheStaticItsColour) {
    CTestDlg dlg;
    WhenModal([&](HWND hwnd) {
        HWND label = GetDlgItem(hwnd, kLabel);
        EXPECT_EQ(TextColor(label), RGB(0, 0, 0));
        dlg.m_label.m_crText = RGB(0, 0, 255);
        dlg.m_label.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        EXPECT_EQ(TextColor(label), 0x00FF0000u);
        dlg.EndDialog(IDOK);
    });
    dlg.DoModal();
}

// When minimised, the dialog paints its icon in the client area, with 32 as the icon's width and
// height in the formula. For a client 160 wide, x is (160 - 32 + 1) / 2 = 64 by integer division.
// After restore, no icon is painted.
TEST_F(Dialogs, MinimisedDialogPaintsItsIconCentred) {
    CTestDlg dlg;
    ASSERT_NE(dlg.m_hIcon, nullptr);
    WhenModal([&](HWND hwnd) {
        EXPECT_EQ(SendMessageW(hwnd, WM_QUERYDRAGICON, 0, 0),
                  reinterpret_cast<LRESULT>(dlg.m_hIcon));
        EXPECT_TRUE(Minimize(hwnd));
        EXPECT_TRUE(PumpUntil([&] { return !PaintedIcons(hwnd).empty(); }, 2s));
        EXPECT_TRUE(IsIconic(hwnd));
        RECT client;
        GetClientRect(hwnd, &client);
        auto icons = PaintedIcons(hwnd);
        EXPECT_EQ(icons[0].x, (client.right - 32 + 1) / 2);
        EXPECT_EQ(icons[0].y, (client.bottom - 32 + 1) / 2);
        EXPECT_EQ(icons[0].icon, dlg.m_hIcon);
        Restore(hwnd);
        EXPECT_TRUE(PumpUntil([&] { return PaintedIcons(hwnd).empty(); }, 2s));
        dlg.EndDialog(IDOK);
    });
    dlg.DoModal();
}

// A control class of our own, made through the COM layer, that learns its
// windows through IHostedControl.
struct HostedControl final : IHostedControl {
    // Set by the most recent SetHostWindows call, for comparison with the host's own windows.
    static inline HWND host = nullptr;
    static inline HWND content = nullptr;
    // Count of live instances, so a test can see the control released.
    static inline int alive = 0;
    // Starts at 1 for the reference its creator holds.
    std::atomic<ULONG> refs{1};
    HostedControl() { ++alive; }
    ~HostedControl() { --alive; }
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IHostedControl) {
            *object = static_cast<IHostedControl*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        ULONG left = --refs;
        // Deletes itself when the count reaches 0.
        if (!left) delete this;
        return left;
    }
    HRESULT SetHostWindows(HWND h, HWND c) override {
        host = h;
        content = c;
        return S_OK;
    }
};

// Factory with fixed reference counts, so AddRef and Release never free it; it is held as a static
// below.
struct HostedFactory : IClassFactory {
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = this;
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // The new control starts at 1, QueryInterface adds the caller's reference, and Release drops
    // the creator's, leaving the caller the only owner. If the interface is refused, that Release
    // deletes the control. The outer object is ignored.
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** object) override {
        auto* control = new HostedControl;
        HRESULT hr = control->QueryInterface(riid, object);
        control->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

// With no class registered, the host still builds its windows, the content being the top child of
// the host's top child, but it holds no object.
TEST_F(Dialogs, ActiveXHostWithoutAClassHasItsWindowsButNoObject) {
    CTestDlg dlg;
    WhenModal([&](HWND) {
        CWnd* host = dlg.GetDlgItem(kHost);
        ASSERT_NE(host, nullptr);
        HWND content = GetTopWindow(GetTopWindow(host->m_hWnd));
        EXPECT_NE(content, nullptr);
        EXPECT_LE(reinterpret_cast<std::uintptr_t>(content), 0xFFFFFFFFu);
        // No class answers (not even COM is initialised here): no object.
        EXPECT_EQ(host->GetControlUnknown(), nullptr);
        // A control's own child windows go under the window it names.
        HWND frame = ui::CreateControlWindow(content);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(GetParent(frame), content);
        // A null parent makes no window.
        EXPECT_EQ(ui::CreateControlWindow(nullptr), nullptr);
        // Shrunk to nothing without moving; the view and content follow.
        host->SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0, SWP_NOMOVE);
        RECT r = Rect(host->m_hWnd), inner = Rect(content);
        EXPECT_EQ(r.right - r.left, 0);
        EXPECT_EQ(r.left, 225);  // 150 dialog units
        EXPECT_EQ(inner.right - inner.left, 0);
        dlg.EndDialog(IDOK);
    });
    dlg.DoModal();
}

// Registers a built-in class under a fixed CLSID whose factory makes HostedControl. COM is then
// initialised so the dialog's host can create the control.
TEST_F(Dialogs, ActiveXControlIsMadeThroughComAndReleasedWithItsWindow) {
    CLSID clsid;
    ASSERT_EQ(CLSIDFromString(L"{00000000-0000-0000-0000-0000000000AB}", &clsid), S_OK);
    ASSERT_EQ(CoRegisterBuiltinClass(clsid,
                                     [](REFCLSID, REFIID riid, LPVOID* object) -> HRESULT {
                                         // Static, so the factory outlives every call; its fixed
                                         // counts mean it is never freed.
                                         static HostedFactory factory;
                                         return factory.QueryInterface(riid, object);
                                     }),
              S_OK);
    CoInitialize(nullptr);
    {
        CTestDlg dlg;
        WhenModal([&](HWND) {
            CWnd* host = dlg.GetDlgItem(kHost);
            EXPECT_EQ(HostedControl::host, host->m_hWnd);
            EXPECT_EQ(HostedControl::content, GetTopWindow(GetTopWindow(host->m_hWnd)));
            EXPECT_EQ(HostedControl::alive, 1);
            EXPECT_NE(host->GetControlUnknown(), nullptr);
            dlg.EndDialog(IDOK);
        });
        dlg.DoModal();
    }
    EXPECT_EQ(HostedControl::alive, 0);
    // Undoes the setup in reverse, only after the check.
    CoUninitialize();
    CoRevokeBuiltinClass(clsid);
}

// Each bad text must fail with exactly this error. Line numbers count from 1 and name the
// offending line, while a missing id or size is reported without one.
TEST_F(Dialogs, TemplateTextThatIsNotATemplateIsRefusedWithItsLine) {
    struct Bad {
        const char* text;
        const char* error;
    };
    const std::array<Bad, 6> cases = {{
        {"dialog 1\n", "a template needs its dialog id and size"},
        {"dialog 1\nsize 10 10\ncontrol slider 1 0 0 1 1 \"\"\n", "line 3: unknown control class"},
        {"dialog 1\nsize 10 10\ncaption \"open\n", "line 3: unterminated text"},
        {"dialog 1\nsize 10 x\n", "line 2: size needs a width and a height"},
        {"dialog 1\nsize 10 10\ncontrol edit 1 0 0 1 1 \"\" sparkle\n",
         "line 3: unknown flag sparkle"},
        {"dialog 1\nsize 10 10\nstyle caption shiny\n", "line 3: unknown style shiny"},
    }};
    for (const Bad& c : cases) {
        ui::DialogTemplate t;
        std::string error;
        EXPECT_FALSE(ui::ParseDialogTemplate(c.text, &t, &error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
    ui::DialogTemplate t;
    std::string error;
    // Accepts a # comment line, CRLF endings, a control id of -1 and escaped quotes inside text,
    // where # stays text instead of starting a comment.
    EXPECT_TRUE(ui::ParseDialogTemplate(
        "# comment\r\ndialog 7\r\nsize 10 20\r\ncontrol static -1 1 2 3 4 \"a \\\"b\\\" # c\"\r\n",
        &t, &error))
        << error;
    ASSERT_EQ(t.controls.size(), 1u);
    EXPECT_EQ(t.controls[0].text, L"a \"b\" # c");
}

}  // namespace
}  // namespace uitest

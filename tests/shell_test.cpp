// The application shell: start-up and shut-down of the component, the
// dialog's first state, the address dialog and the failure paths.
#include <com/activation.h>
#include <diag_dlg.h>
#include <get_input_dlg.h>
#include <gtest/gtest.h>
#include <ui/mode.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "app_fixture.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;
using namespace ui::automation;

// Each test runs headless with an empty message-box log and a home of its own; TearDown drops any
// modal handler a test armed but never used, so it cannot fire in a later test.
class Shell : public ::testing::Test {
protected:
    void SetUp() override {
        ui::SetMode(ui::Mode::Headless);
        ClearMessageBoxLog();
    }
    void TearDown() override { ClearModalHandlers(); }
    TestHome home_;
};

// COM is initialised and released around the look-up, so the check works both inside the dialog
// callback and after RunApplication has returned.
bool ComponentRegistered() {
    CoInitialize(nullptr);
    CLSID clsid;
    const bool registered = SUCCEEDED(CLSIDFromProgID(L"HttpMonitor.HttpMon.1", &clsid));
    CoUninitialize();
    return registered;
}

// The start-up test expects this file while the dialog is up and gone once the application ends.
fs::path ComponentFile() { return fs::path(NETDIAG_BINARY_DIR) / "bin/http.dll"; }

TEST_F(Shell, StartUpRegistersTheComponentOnlyWhileTheDialogRuns) {
    // Comparing thread counts before and after catches a thread the run started and never ended.
    const int threadsBefore = ThreadCount();
    bool sawDialog = false;
    const int result = RunApplication([&](HWND dialog) {
        sawDialog = true;
        EXPECT_TRUE(fs::exists(ComponentFile()));
        EXPECT_TRUE(ComponentRegistered());
        EXPECT_EQ(Columns(FindControl(dialog, IDC_CHECK_LIST)),
                  (std::vector<std::wstring>{L"名称", L"统计", L"结果"}));
        const DialogView view = Look(dialog);
        EXPECT_EQ(view.button, L"开始检测");
        EXPECT_TRUE(view.buttonEnabled);
        EXPECT_FALSE(view.progressVisible);
        EXPECT_EQ(view.tip, L"小提示：检测过程可能要占用几分钟时间，请耐心等候。");
        EXPECT_EQ(view.tipColour, 0u);
        const auto menu = SystemMenu(dialog);
        ASSERT_EQ(menu.size(), 2u);
        EXPECT_EQ(menu[1].id, 16u);
        EXPECT_EQ(menu[1].text, L"关于 网络检测工具(&A)...");

        // The about entry opens the about box.
        bool sawAbout = false;
        // The handler is armed before the menu item is chosen, so it catches the box that opens;
        // PumpUntil then waits for the handler to have run.
        OnNextModal([&](const ModalInfo& about) {
            sawAbout = about.templateId == 100;
            Key(about.hwnd, VK_ESCAPE);
        });
        EXPECT_TRUE(ChooseSystemMenuItem(dialog, 16));
        EXPECT_TRUE(PumpUntil([&] { return sawAbout; }, 5s));

        EXPECT_TRUE(WaitForPublicAddress(dialog));
    });
    // FALSE is the value this test expects from a normal end of the application.
    EXPECT_EQ(result, FALSE);
    EXPECT_TRUE(sawDialog);
    EXPECT_FALSE(fs::exists(ComponentFile()));
    EXPECT_FALSE(ComponentRegistered());
    EXPECT_TRUE(MessageBoxLog().empty());
    EXPECT_EQ(ThreadCount(), threadsBefore);
}

// The dialog is built directly, without RunApplication, so the component is never registered;
// DoModal then returns IDCANCEL after exactly one message box.
TEST_F(Shell, WithoutTheComponentTheDialogSaysSoAndCloses) {
    const int threadsBefore = ThreadCount();
    CoInitialize(nullptr);
    {
        CDiagDlg dlg;
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
    CoUninitialize();
    const auto boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"请先运行注册程序注册组件");
    EXPECT_EQ(ThreadCount(), threadsBefore);  // no lookup thread was left behind
}

TEST_F(Shell, RegistrationFailureWritesTheFallbackScript) {
    // The classes root cannot be written: its folder would lie under a file.
    const fs::path blocker = home_.Root() / "not-a-folder";
    { std::ofstream(blocker) << "x"; }
    ::setenv("XDG_DATA_HOME", (blocker / "data").c_str(), 1);
    // The fallback script is written to the current folder, so the test switches to a fresh one
    // and switches back right after the run, which keeps later tests in their usual folder.
    const fs::path work = home_.Root() / "work";
    fs::create_directories(work);
    const fs::path before = fs::current_path();
    fs::current_path(work);

    RunApplication([](HWND) {});
    fs::current_path(before);

    const std::string script = ReadBytes(work / "注册.bat");
    // 18 bytes: the 17-character command followed by one zero byte, which the two-argument string
    // constructor keeps.
    EXPECT_EQ(script, std::string("regsvr32 http.dll\0", 18));
    const auto boxes = MessageBoxLog();
    // Only the first two boxes are checked: the registration failure, then the same
    // missing-component message the previous test sees.
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, L"注册组件失败，请手动注册");
    EXPECT_EQ(boxes[0].caption, L"注册失败");
    EXPECT_EQ(boxes[1].text, L"请先运行注册程序注册组件");
    EXPECT_FALSE(fs::exists(ComponentFile()));
}

TEST_F(Shell, AddressDialogTakesOnlyAddressesWithAScheme) {
    struct Case {
        const wchar_t* typed;
        bool accepted;
    };
    const std::array<Case, 4> cases{{
        {L"", false},
        {L"www.vidshare.test/v/1.html", false},
        {L"http://www.vidshare.test/v/1.html", true},
        {L"ftp://files.vidshare.test/a", true},
    }};
    // Each case types the text, presses OK and pumps for 200 ms; a dialog that is still visible
    // means the text was refused, and the handler cancels it so DoModal can return.
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.typed));
        CGetInputDlg input;
        bool stayedOpen = false;
        OnNextModal([&](const ModalInfo& info) {
            Type(FindControl(info.hwnd, IDC_ADDRESS), c.typed);
            Click(FindControl(info.hwnd, IDOK));
            PumpFor(200ms);
            stayedOpen = Visible(info.hwnd);
            if (stayedOpen) Click(FindControl(info.hwnd, IDCANCEL));
        });
        const INT_PTR result = input.DoModal();
        EXPECT_EQ(stayedOpen, !c.accepted);
        EXPECT_EQ(result, c.accepted ? IDOK : IDCANCEL);
        if (c.accepted) {
            // The typed text is kept unchanged, and only when the dialog accepted it.
            EXPECT_EQ(input.m_strAddress, c.typed);
        }
    }
    // Esc and the close box skip the address too.
    for (bool escape : {true, false}) {
        CGetInputDlg input;
        OnNextModal([&](const ModalInfo& info) {
            // Both ways of leaving must end with IDCANCEL, just like the cancel button.
            escape ? Key(info.hwnd, VK_ESCAPE) : CloseBox(info.hwnd);
        });
        EXPECT_EQ(input.DoModal(), IDCANCEL);
    }
}

}  // namespace
}  // namespace apptest

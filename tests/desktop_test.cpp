// The program's real windows on a (virtual) display, in the lab: the title,
// class and icon that the window manager reads, and every static's text
// whole inside its box, for the main dialog idle and finished, the address
// dialog, the about box and the message box of a refused report upload.
#include <diag_dlg.h>
#include <gtest/gtest.h>
#include <ui/mode.h>
#include <ui/window.h>

#include <cstdio>
#include <filesystem>

#include "app_fixture.h"
#include "file_manager_service.h"
#include "session_bus.h"

namespace apptest {
namespace {

using namespace ui::automation;

std::string Xprop(unsigned long window, const char* property) {
    char command[160];
    std::snprintf(command, sizeof command, "xprop -id %lu %s 2>&1", window, property);
    std::string out;
    if (FILE* pipe = ::popen(command, "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// Waits until the window is on the display and laid out.
unsigned long Shown(HWND window) {
    unsigned long id = 0;
    PumpUntil([&] { return (id = NativeWindowId(window)) != 0; }, 5s);
    PumpFor(300ms);
    return id;
}

// What a window manager, task bar and window switcher read of the window.
void ExpectDesktopProperties(HWND window, const std::wstring& caption) {
    SCOPED_TRACE(ToUtf8(caption));
    const unsigned long id = Shown(window);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(Xprop(id, "_NET_WM_NAME"),
              "_NET_WM_NAME(UTF8_STRING) = \"" + ToUtf8(caption) + "\"\n");
    // Xlib keeps a Chinese WM_NAME as compound text; xprop prints it back in
    // our C locale as escapes, so only its presence is compared.
    const std::string wmName = Xprop(id, "WM_NAME");
    EXPECT_EQ(wmName.rfind("WM_NAME(COMPOUND_TEXT) = ", 0), 0u) << wmName;
    EXPECT_EQ(Xprop(id, "WM_CLASS"), "WM_CLASS(STRING) = \"netdiag\", \"Netdiag\"\n");
    EXPECT_NE(Xprop(id, "_NET_WM_ICON").find("Icon (32 x 32)"), std::string::npos);
}

// Every static of the window shows its whole text.
void ExpectStaticsWhole(HWND window, const char* state) {
    Shown(window);
    int measured = 0;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const TextFit fit = StaticTextFit(child);
        if (!fit.measured) continue;
        ++measured;
        SCOPED_TRACE(std::string(state) + ": \"" + ToUtf8(Text(child)) + "\"");
        EXPECT_LE(fit.lines, fit.linesHeld) << "drawn at " << fit.pointSize << " pt";
        EXPECT_LE(fit.widthNeeded, fit.width) << "drawn at " << fit.pointSize << " pt";
    }
    EXPECT_GT(measured, 0) << state;
}

TEST(Desktop, EveryWindowCarriesItsTitleAndShowsItsTextsWhole) {
    ASSERT_FALSE(LabLogs().empty()) << "this test runs inside lab/run";
    ASSERT_TRUE(ui::SetMode(ui::Mode::Gtk));
    TestHome home;
    ClearMessageBoxLog();

    bool finished = false, sawAbout = false, sawInput = false, sawBox = false;
    RunApplication([&](HWND dialog) {
        ASSERT_NE(Shown(dialog), 0u) << "no display: run under xvfb-run";
        EXPECT_TRUE(WaitForPublicAddress(dialog));
        ExpectDesktopProperties(dialog, L"网络检测工具");
        ExpectStaticsWhole(dialog, "main dialog, idle");

        OnNextModal([&](const ModalInfo& about) {
            sawAbout = true;
            ExpectDesktopProperties(about.hwnd, L"关于");
            ExpectStaticsWhole(about.hwnd, "about box");
            Key(about.hwnd, VK_ESCAPE);
        });
        EXPECT_TRUE(ChooseSystemMenuItem(dialog, IDM_ABOUTBOX));
        EXPECT_TRUE(PumpUntil([&] { return sawAbout && PendingModalHandlers() == 0; }, 10s));

        // The refused upload opens the file manager: a stand-in on a bus of
        // our own. (Made only now: the program names its windows' class
        // before the first of them, as it does when started on its own.)
        std::filesystem::create_directories(home.Root() / "bus");
        shelltest::PrivateSessionBus bus(home.Root() / "bus");
        ASSERT_FALSE(bus.Address().empty());
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
        shelltest::FileManagerService fileManager(bus.Address(),
                                                  (home.Root() / "shown.log").string());
        ASSERT_TRUE(PumpUntil([&] { return fileManager.Ready(); }, 10s));

        OnNextModal([&](const ModalInfo& input) {
            sawInput = true;
            ExpectDesktopProperties(input.hwnd, L"请输入地址");
            ExpectStaticsWhole(input.hwnd, "address dialog");
            ClickButton(IDCANCEL)(input);
        });
        OnNextModal([&](const ModalInfo& box) {
            sawBox = box.messageBox;
            ExpectDesktopProperties(box.hwnd, L"上传失败");
            ExpectStaticsWhole(box.hwnd, "message box");
            Key(box.hwnd, VK_RETURN);
        });
        ASSERT_TRUE(Click(FindControl(dialog, IDC_START)));
        finished = WaitForFinish(dialog);
        ExpectStaticsWhole(dialog, "main dialog, finished");
        EXPECT_EQ(Text(FindControl(dialog, IDC_TIP)).rfind(L"提示：我们会尽快解决您的问题", 0), 0u);
    });
    EXPECT_TRUE(finished);
    EXPECT_TRUE(sawInput);
    EXPECT_TRUE(sawBox);
}

}  // namespace
}  // namespace apptest

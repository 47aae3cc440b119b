// The dialogs as a desktop shows them, in real windows on a (virtual)
// display: the title, class and icon that the window manager reads, and
// every static's text whole inside its box.
#include <gtest/gtest.h>
#include <ui/app.h>
#include <ui/automation.h>
#include <ui/dialog.h>
#include <ui/mode.h>
#include <ui/window.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>

namespace {

using namespace ui::automation;
using namespace std::chrono_literals;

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

std::string Utf8(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        const auto u = static_cast<unsigned>(c);
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// What a window manager, task bar and window switcher read of the window.
void ExpectDesktopProperties(HWND window, const std::wstring& caption) {
    unsigned long id = 0;
    ASSERT_TRUE(PumpUntil([&] { return (id = NativeWindowId(window)) != 0; }, 5s));
    PumpFor(200ms);
    const std::string title = "\"" + Utf8(caption) + "\"";
    EXPECT_EQ(Xprop(id, "_NET_WM_NAME"), "_NET_WM_NAME(UTF8_STRING) = " + title + "\n");
    // Xlib answers compound text in the C locale with escapes; ask for UTF-8.
    const std::string wmName = Xprop(id, "-notype WM_NAME");
    EXPECT_NE(wmName.find("WM_NAME"), std::string::npos) << wmName;
    EXPECT_EQ(wmName.find("not found"), std::string::npos) << wmName;
    EXPECT_EQ(Xprop(id, "WM_CLASS"), "WM_CLASS(STRING) = \"netdiag\", \"Netdiag\"\n");
    EXPECT_NE(Xprop(id, "_NET_WM_ICON").find("Icon (32 x 32)"), std::string::npos) << Utf8(caption);
}

// Every static of the window shows its whole text.
void ExpectStaticsWhole(HWND window, const char* state) {
    int measured = 0;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const TextFit fit = StaticTextFit(child);
        if (!fit.measured) continue;
        ++measured;
        SCOPED_TRACE(std::string(state) + ": \"" + Utf8(Text(child)) + "\"");
        EXPECT_LE(fit.lines, fit.linesHeld) << "drawn at " << fit.pointSize << " pt";
        EXPECT_LE(fit.widthNeeded, fit.width) << "drawn at " << fit.pointSize << " pt";
    }
    EXPECT_GT(measured, 0) << state;
}

// Runs dialog `id` modally; `check` runs once its window is on the display.
void WithDialog(UINT id, CWnd* owner, const std::function<void(HWND)>& check) {
    CDialog dialog(id, owner);
    OnNextModal([&](const ModalInfo& info) {
        PumpUntil([&] { return NativeWindowId(info.hwnd) != 0; }, 5s);
        PumpFor(300ms);  // the first layout
        check(info.hwnd);
        dialog.EndDialog(IDOK);
    });
    dialog.DoModal();
}

class Windows : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ui::SetProgramClass("netdiag");
        ASSERT_TRUE(ui::SetMode(ui::Mode::Gtk));
    }
};

TEST_F(Windows, EveryTopLevelCarriesItsCaptionClassAndIcon) {
    WithDialog(102, nullptr, [](HWND main) {
        // The program sets its icon on the main window; the others inherit it.
        SendMessageW(main, WM_SETICON, 1,
                     reinterpret_cast<LPARAM>(LoadIconW(nullptr, MAKEINTRESOURCEW(128))));
        ExpectDesktopProperties(main, L"网络检测工具");
        CWnd* owner = CWnd::FromHandle(main);
        WithDialog(129, owner, [](HWND input) { ExpectDesktopProperties(input, L"请输入地址"); });
        WithDialog(100, owner, [](HWND about) { ExpectDesktopProperties(about, L"关于"); });
        OnNextModal([](const ModalInfo& box) {
            PumpUntil([&] { return NativeWindowId(box.hwnd) != 0; }, 5s);
            ExpectDesktopProperties(box.hwnd, L"上传失败");
            Key(box.hwnd, VK_RETURN);
        });
        MessageBoxW(main, L"上传检测结果失败，请保存检测报告，并联系我们", L"上传失败", MB_OK);
    });
}

TEST_F(Windows, StaticsShowTheirWholeText) {
    WithDialog(102, nullptr, [](HWND main) {
        ExpectStaticsWhole(main, "idle");
        // Finished, with a report name longer than any the program makes
        // (they have 14 characters) and the longest address texts.
        SetDlgItemTextW(main, 1001, L"255.255.255.255");
        SetDlgItemTextW(main, 1002, L"获取失败");
        SetDlgItemTextW(main, 1008,
                        L"提示：我们会尽快解决您的问题，您可以按照保存在桌面的2099-9999-999999."
                        L"txt文档中的联系方式联系我们。谢谢反馈");
        PumpFor(300ms);
        ExpectStaticsWhole(main, "finished");
    });
    WithDialog(129, nullptr, [](HWND input) { ExpectStaticsWhole(input, "address dialog"); });
    WithDialog(100, nullptr, [](HWND about) { ExpectStaticsWhole(about, "about box"); });
    OnNextModal([](const ModalInfo& box) {
        PumpUntil([&] { return NativeWindowId(box.hwnd) != 0; }, 5s);
        PumpFor(300ms);
        ExpectStaticsWhole(box.hwnd, "message box");
        Key(box.hwnd, VK_RETURN);
    });
    MessageBoxW(nullptr, L"上传检测结果失败，请保存检测报告，并联系我们", L"上传失败", MB_OK);
}

}  // namespace

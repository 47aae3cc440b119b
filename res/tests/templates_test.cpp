// The program's dialog templates: every control with its id, class and text
// in dialog units, and the pixel rectangles the dialog font gives them.
#include <gtest/gtest.h>
#include <kernel/resource.h>
#include <ui/automation.h>
#include <ui/dialog.h>
#include <ui/mode.h>

#include <array>

namespace {

using ui::ControlClass;

// One expected control. The test matches rows to a dialog's loaded controls by position, so a
// dialog's rows must follow the template's order; x, y, cx and cy are in dialog units.
struct Row {
    UINT dialog;
    int id;
    ControlClass cls;
    const wchar_t* text;  // null: not checked (configured text)
    int x, y, cx, cy;
};

// An id of -1 marks controls without an id, and an empty string expects empty text rather than
// skipping the check.
const std::array<Row, 19> kControls = {{
    {102, -1, ControlClass::Static, L"本机地址：", 17, 5, 35, 8},
    {102, -1, ControlClass::Static, L"网络类型：", 129, 5, 35, 8},
    {102, 1001, ControlClass::Static, L"", 53, 5, 70, 8},
    {102, 1002, ControlClass::Static, L"", 164, 5, 70, 8},
    {102, 1000, ControlClass::ListView, L"", 7, 19, 233, 84},
    {102, 1008, ControlClass::Static, L"小提示：检测过程可能要占用几分钟时间，请耐心等候。", 12,
     109, 129, 24},
    {102, 1003, ControlClass::Button, L"开始检测", 159, 117, 45, 14},
    {102, 1006, ControlClass::Progress, L"", 6, 103, 234, 6},
    {102, 1005, ControlClass::ActiveX, L"{8856F961-340A-11D0-A96B-00C04FD705A2}", 212, 116, 28, 17},
    {129, IDOK, ControlClass::Button, L"确定", 158, 76, 38, 14},
    {129, IDCANCEL, ControlClass::Button, L"跳过", 200, 76, 38, 14},
    {129, -1, ControlClass::GroupBox, L"说明", 5, 2, 246, 47},
    {129, -1, ControlClass::Static, nullptr, 12, 15, 230, 26},
    {129, 1004, ControlClass::Edit, L"", 65, 54, 176, 14},
    {129, -1, ControlClass::Static, L"播放页地址：", 10, 57, 49, 8},
    {100, -1, ControlClass::Icon, L"128", 8, 5, 20, 20},
    {100, -1, ControlClass::Static, L"网络检测工具，1.0 版", 36, 2, 114, 8},
    {100, -1, ControlClass::Static, nullptr, 36, 14, 121, 17},
    {100, IDOK, ControlClass::Button, L"确定", 105, 34, 33, 10},
}};

class Templates : public ::testing::Test {
protected:
    // The mode is set once for the whole suite, so every test loads and opens dialogs headless.
    static void SetUpTestSuite() { ui::SetMode(ui::Mode::Headless); }
};

// Each dialog takes only its own rows from the shared table.
TEST_F(Templates, EveryControlInOrderWithItsIdClassTextAndPlace) {
    for (UINT id : {100u, 102u, 129u}) {
        ui::DialogTemplate dlg;
        ASSERT_TRUE(ui::LoadDialogTemplate(nullptr, id, &dlg)) << id;
        // next walks the loaded controls in step with the rows; a row beyond the template's count
        // fails the assert instead of indexing past the end.
        size_t next = 0;
        for (const Row& row : kControls) {
            if (row.dialog != id) continue;
            ASSERT_LT(next, dlg.controls.size()) << id;
            const ui::ControlTemplate& c = dlg.controls[next++];
            SCOPED_TRACE(testing::Message() << "dialog " << id << " control " << next);
            EXPECT_EQ(c.id, row.id);
            EXPECT_EQ(c.cls, row.cls);
            if (row.text) {
                EXPECT_EQ(c.text, row.text);
            }
            EXPECT_EQ((std::array{c.x, c.y, c.cx, c.cy}),
                      (std::array{row.x, row.y, row.cx, row.cy}));
        }
        // Equality here also catches controls that the template has but the table lacks.
        EXPECT_EQ(next, dlg.controls.size()) << id;
    }
}

TEST_F(Templates, CaptionsSizesFontsAndStyles) {
    struct D {
        UINT id;
        const wchar_t* caption;
        int cx, cy, points;
        DWORD style, exStyle;
    };
    const std::array<D, 3> dialogs = {{
        {102, L"网络检测工具", 247, 135, 9,
         DS_MODALFRAME | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, WS_EX_APPWINDOW},
        {129, L"请输入地址", 260, 95, 8, WS_CAPTION | WS_SYSMENU,
         WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE},
        {100, L"关于", 158, 49, 9, DS_MODALFRAME | WS_CAPTION | WS_SYSMENU, 0},
    }};
    for (const D& d : dialogs) {
        ui::DialogTemplate dlg;
        ASSERT_TRUE(ui::LoadDialogTemplate(nullptr, d.id, &dlg));
        EXPECT_EQ(dlg.caption, d.caption);
        EXPECT_EQ(dlg.cx, d.cx);
        EXPECT_EQ(dlg.cy, d.cy);
        EXPECT_EQ(dlg.pointSize, d.points);
        EXPECT_EQ(dlg.face, L"MS Shell Dlg");
        // DS_SETFONT is masked off, so the expected styles list only the remaining bits.
        EXPECT_EQ(dlg.style & ~DS_SETFONT, d.style) << d.id;
        EXPECT_EQ(dlg.exStyle, d.exStyle) << d.id;
    }
    ui::DialogTemplate input;
    ASSERT_TRUE(ui::LoadDialogTemplate(nullptr, 129, &input));
    // Index 3 is dialog 129's explanation static, whose text the table leaves unchecked. Here only
    // its opening and one later fragment are compared.
    const std::wstring& explanation = input.controls[3].text;
    EXPECT_EQ(explanation.find(L"如果你在视频下载或观看时遇到问题，请提供一下播放地址（例如：http"),
              0u);
    EXPECT_NE(explanation.find(L"）以方便我们进行详细的检测。如果没有的话，可以跳过。谢谢"),
              std::wstring::npos);
    // The low four bits hold the button type, so OK must be the default push button.
    EXPECT_EQ(input.controls[0].style & 0xF, BS_DEFPUSHBUTTON);
    EXPECT_NE(input.controls[4].style & ES_AUTOHSCROLL, 0u);
    EXPECT_NE(input.controls[4].style & WS_BORDER, 0u);
}

TEST_F(Templates, StringAndIconResources) {
    wchar_t text[64];
    // String 101 is read into a 64-character buffer; a return of 0 would mean no such string.
    ASSERT_GT(LoadStringW(nullptr, 101, text, 64), 0);
    EXPECT_STREQ(text, L"关于 网络检测工具(&A)...");
    HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(128));
    EXPECT_NE(icon, nullptr);
    // Loading the same icon id a second time must give the same handle.
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(128)), icon);
}

// Opens each dialog for real (headless) and reads the pixel rectangles that
// the dialog font's base units give.
TEST_F(Templates, DialogsOpenWithControlsAtTheirPixelRectangles) {
    // Each rectangle converts left and top, then width and height, rounding halves up: x and width
    // times 6/4, and y and height times 16/8 at 9 pt or 15/8 at 8 pt. List 1000 (7,19,233,84)
    // gives left 10.5→11 and width 349.5→350, so right is 361; top is 38 and height 168, so bottom
    // is 206.
    struct Px {
        UINT dialog;
        int id;
        RECT rect;
    };
    // 9 pt: base units 6 x 16; 8 pt: 6 x 15.
    const std::array<Px, 6> rects = {{
        {102, 1000, {11, 38, 361, 206}},
        {102, 1003, {239, 234, 307, 262}},
        {102, 1006, {9, 206, 360, 218}},
        {129, 1004, {98, 101, 362, 127}},
        {129, IDOK, {237, 143, 294, 169}},
        {100, IDOK, {158, 68, 208, 88}},
    }};
    const std::array<std::pair<UINT, SIZE_T>, 3> clients = {{{102, 0}, {129, 0}, {100, 0}}};
    // Client sizes use the same conversion: dialog 102's 247x135 at 9 pt gives 370.5→371 by 270,
    // and dialog 129's 260x95 at 8 pt gives 390 by 178.125→178.
    const std::array<RECT, 3> clientRects = {{{0, 0, 371, 270}, {0, 0, 390, 178}, {0, 0, 237, 98}}};
    for (size_t i = 0; i < clients.size(); ++i) {
        UINT id = clients[i].first;
        bool checked = false;
        // The callback runs once the modal dialog is up and does its checks there. It then presses
        // Escape, so DoModal returns IDCANCEL; checked shows that the callback ran at all.
        ui::automation::OnNextModal([&](const ui::automation::ModalInfo& info) {
            RECT client{};
            GetClientRect(info.hwnd, &client);
            EXPECT_EQ((std::array{client.right, client.bottom}),
                      (std::array{clientRects[i].right, clientRects[i].bottom}))
                << id;
            for (const Px& p : rects) {
                if (p.dialog != id) continue;
                RECT r = ui::automation::Rect(GetDlgItem(info.hwnd, p.id));
                EXPECT_EQ((std::array{r.left, r.top, r.right, r.bottom}),
                          (std::array{p.rect.left, p.rect.top, p.rect.right, p.rect.bottom}))
                    << id << "/" << p.id;
            }
            checked = true;
            ui::automation::Key(info.hwnd, VK_ESCAPE);
        });
        CDialog dlg(id);
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_TRUE(checked) << id;
    }
}

}  // namespace

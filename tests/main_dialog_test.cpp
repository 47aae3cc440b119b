// The main dialog's own window handlers: what it paints while minimised and
// what it offers as its drag icon.
#include <diag_dlg.h>
#include <gtest/gtest.h>
#include <ui/mode.h>

#include "app_fixture.h"

namespace apptest {
namespace {

using namespace ui::automation;

class MainDialog : public ::testing::Test {
protected:
    void SetUp() override { ui::SetMode(ui::Mode::Headless); }
    void TearDown() override { ClearModalHandlers(); }
    TestHome home_;
};

TEST_F(MainDialog, MinimisedItPaintsItsIconCentredElseTheDefault) {
    bool checked = false;
    RunApplication([&](HWND dialog) {
        CDiagDlg* dlg = DialogOf(dialog);
        ASSERT_NE(dlg, nullptr);
        ASSERT_NE(dlg->m_hIcon, nullptr);
        EXPECT_EQ(SendMessageW(dialog, WM_QUERYDRAGICON, 0, 0),
                  reinterpret_cast<LRESULT>(dlg->m_hIcon));
        EXPECT_TRUE(PaintedIcons(dialog).empty());

        ASSERT_TRUE(Minimize(dialog));
        ASSERT_TRUE(PumpUntil([&] { return !PaintedIcons(dialog).empty(); }, 5s));
        EXPECT_TRUE(IsIconic(dialog));
        RECT client;
        GetClientRect(dialog, &client);
        const auto icons = PaintedIcons(dialog);
        ASSERT_EQ(icons.size(), 1u);
        const int width = GetSystemMetrics(SM_CXICON), height = GetSystemMetrics(SM_CYICON);
        EXPECT_EQ(icons[0].x, (client.right - client.left - width + 1) / 2);
        EXPECT_EQ(icons[0].y, (client.bottom - client.top - height + 1) / 2);
        EXPECT_EQ(icons[0].icon, dlg->m_hIcon);

        // Restored, the dialog paints as any dialog: no icon of its own.
        ASSERT_TRUE(Restore(dialog));
        EXPECT_TRUE(PumpUntil([&] { return PaintedIcons(dialog).empty(); }, 5s));
        EXPECT_FALSE(IsIconic(dialog));
        checked = true;
    });
    EXPECT_TRUE(checked);
}

}  // namespace
}  // namespace apptest

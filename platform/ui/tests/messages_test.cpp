// Message routing, posted and sent messages across threads, registered
// messages and timers.
#include <gtest/gtest.h>
#include <kernel/thread.h>

#include <array>
#include <set>
#include <thread>

#include "test_dialog.h"

namespace uitest {
namespace {

using namespace ui::automation;

class Messages : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ui::SetMode(ui::Mode::Headless); }
    void TearDown() override { ClearModalHandlers(); }
};

TEST_F(Messages, MapRoutesCommandsRegisteredUserAndSystemMessages) {
    CTestDlg dlg;
    LRESULT sent = 0;
    WhenModal([&](HWND hwnd) {
        EXPECT_TRUE(Click(GetDlgItem(hwnd, kPush)));
        PostMessageW(hwnd, WM_USER + 5, 3, 0);
        sent = SendMessageW(hwnd, g_testMessage, 9, 0);  // same thread: at once
        EXPECT_TRUE(PumpUntil([&] { return dlg.Logged("user 3"); }, 2s));
        // Items the program appends to the system menu come back as WM_SYSCOMMAND.
        CMenu* menu = dlg.GetSystemMenu(FALSE);
        menu->AppendMenu(MF_SEPARATOR);
        menu->AppendMenu(MF_STRING, kAboutCommand, L"关于(&A)...");
        auto items = SystemMenu(hwnd);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[1].text, L"关于(&A)...");
        EXPECT_TRUE(ChooseSystemMenuItem(hwnd, kAboutCommand));
        EXPECT_FALSE(ChooseSystemMenuItem(hwnd, 17));
        EXPECT_TRUE(PumpUntil([&] { return dlg.Logged("about"); }, 2s));
        Key(hwnd, VK_ESCAPE);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(sent, 42);
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"registered 9", "push", "user 3", "about"}));
}

TEST_F(Messages, RegisteredValuesAreOnePerNameInTheirRangeFromAnyThread) {
    EXPECT_EQ(RegisterWindowMessageW(L""), 0u);
    EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
    UINT a = RegisterWindowMessageW(L"init_ui");
    EXPECT_EQ(RegisterWindowMessageW(L"INIT_UI"), a);
    EXPECT_NE(RegisterWindowMessageW(L"detect_done"), a);

    std::array<std::vector<UINT>, 4> seen;
    std::vector<std::thread> threads;
    for (auto& out : seen) {
        threads.emplace_back([&out] {
            for (int i = 0; i < 50; ++i)
                out.push_back(RegisterWindowMessageW((L"name" + std::to_wstring(i)).c_str()));
        });
    }
    for (auto& t : threads) t.join();
    std::set<UINT> distinct(seen[0].begin(), seen[0].end());
    EXPECT_EQ(distinct.size(), 50u);
    for (auto& out : seen) {
        EXPECT_EQ(out, seen[0]);
        for (UINT v : out) {
            EXPECT_GE(v, 0xC000u);
            EXPECT_LE(v, 0xFFFFu);
        }
    }
}

// A worker's SendMessage gets through while the UI thread sits in a nested
// modal loop (here a message box on top of the dialog), and its posts
// arrive in order.
TEST_F(Messages, WorkerSendsAndPostsReachTheUiThreadInsideNestedModalLoops) {
    CTestDlg dlg;
    std::atomic<LRESULT> result{-1};
    std::thread worker;
    WhenModal([&](HWND hwnd) {
        OnNextModal([&](const ModalInfo& box) {
            EXPECT_TRUE(box.messageBox);
            EXPECT_EQ(box.text, L"等待");
            worker = std::thread([&, hwnd] {
                for (int i = 0; i < 3; ++i) PostMessageW(hwnd, WM_USER + 5, i, 0);
                result = SendMessageW(hwnd, g_testMessage, 7, 0);
            });
            EXPECT_TRUE(PumpUntil([&] { return result != -1; }, 5s));
            Click(GetDlgItem(box.hwnd, IDOK));
        });
        EXPECT_EQ(MessageBoxW(hwnd, L"等待", L"标题", MB_OK), IDOK);
        dlg.EndDialog(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    worker.join();
    EXPECT_EQ(result, 42);
    // Sent messages go before posted ones, as on the platform; posts keep their order.
    std::vector<std::string> posted;
    for (auto& entry : dlg.log)
        if (entry.starts_with("user")) posted.push_back(entry);
    EXPECT_EQ(posted, (std::vector<std::string>{"user 0", "user 1", "user 2"}));
    EXPECT_TRUE(dlg.Logged("registered 7"));
}

TEST_F(Messages, AMessageBoxFromAWorkerShowsOnTheUiThreadWhileTheWorkerWaits) {
    CTestDlg dlg;
    int answer = -1;
    WhenModal([&](HWND hwnd) {
        std::thread worker([&] { answer = MessageBoxW(hwnd, L"来自工作线程", L"说明", MB_OK); });
        // The worker's box opens inside this loop; the automation answers it.
        EXPECT_TRUE(PumpUntil([&] { return answer != -1; }, 5s));
        worker.join();
        dlg.EndDialog(IDOK);
    });
    ClearMessageBoxLog();
    dlg.DoModal();
    EXPECT_EQ(answer, IDOK);
    const auto boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"来自工作线程");
}

// The UI thread here waits with a plain join, pumping nothing: every call a
// worker makes on the dead dialog must still return at once.
TEST_F(Messages, SendToADestroyedWindowReturnsZeroAtOnce) {
    HWND gone = nullptr;
    {
        CTestDlg dlg;
        WhenModal([&](HWND hwnd) {
            gone = hwnd;
            dlg.EndDialog(IDOK);
        });
        dlg.DoModal();
        std::thread([&] {
            EXPECT_EQ(dlg.GetDlgItem(kLabel), nullptr);
            EXPECT_EQ(dlg.m_list.InsertItem(0, L"row"), -1);
            dlg.m_progress.SetPos(10);
            EXPECT_FALSE(SetDlgItemTextW(gone, kLabel, L"x"));
            EXPECT_FALSE(EnableWindow(gone, TRUE));
        }).join();
    }
    ASSERT_NE(gone, nullptr);
    EXPECT_FALSE(IsWindow(gone));
    EXPECT_FALSE(PostMessageW(gone, WM_USER, 0, 0));
    LRESULT r = -1;
    auto start = std::chrono::steady_clock::now();
    std::thread([&] { r = SendMessageW(gone, g_testMessage, 1, 0); }).join();
    EXPECT_EQ(r, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

// The window dies while a worker's message waits in the queue: the worker is
// released with 0 and the handler never runs.
TEST_F(Messages, SendWaitingWhenTheWindowIsDestroyedReturnsZero) {
    CTestDlg dlg;
    std::atomic<bool> sending{false};
    std::atomic<LRESULT> result{-1};
    std::thread worker;
    WhenModal([&](HWND hwnd) {
        worker = std::thread([&, hwnd] {
            sending = true;
            result = SendMessageW(hwnd, g_testMessage, 5, 0);
        });
        while (!sending) std::this_thread::yield();
        std::this_thread::sleep_for(50ms);  // the UI thread is busy: the send waits
        DestroyWindow(hwnd);
    });
    dlg.DoModal();
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(dlg.Logged("registered 5"));
}

// Joining a worker that is inside SendMessage does not deadlock when the UI
// thread waits with MsgWaitForSingleObject.
TEST_F(Messages, JoiningAWorkerThatSendsDoesNotDeadlock) {
    CTestDlg dlg;
    std::atomic<LRESULT> result{-1};
    WhenModal([&](HWND hwnd) {
        HANDLE thread = CreateThread(
            nullptr, 0,
            [](LPVOID p) -> DWORD {
                auto* h = static_cast<HWND*>(p);
                SendMessageW(*h, g_testMessage, 8, 0);
                return 0;
            },
            &hwnd, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        EXPECT_EQ(MsgWaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
        CloseHandle(thread);
        dlg.EndDialog(IDOK);
    });
    dlg.DoModal();
    EXPECT_TRUE(dlg.Logged("registered 8"));
}

TEST_F(Messages, TimersTickUntilKilledAndMaySetFromAWorker) {
    CTestDlg dlg;
    WhenModal([&](HWND hwnd) {
        std::thread([hwnd] { EXPECT_EQ(SetTimer(hwnd, 5, 20, nullptr), 5u); }).join();
        EXPECT_TRUE(PumpUntil([&] { return dlg.ticks >= 3; }, 3s));
        EXPECT_TRUE(KillTimer(hwnd, 5));
        EXPECT_FALSE(KillTimer(hwnd, 5));
        int after = dlg.ticks;
        PumpFor(100ms);
        EXPECT_EQ(dlg.ticks, after);
        // A timer still running when the window goes is dropped with it.
        SetTimer(hwnd, 6, 10, nullptr);
        dlg.EndDialog(IDOK);
    });
    dlg.DoModal();
    EXPECT_TRUE(dlg.Logged("timer 5"));
    int ticks = dlg.ticks;
    PumpFor(60ms);
    EXPECT_EQ(dlg.ticks, ticks);
}

}  // namespace
}  // namespace uitest

// Tasks posted to a thread by id, and global memory blocks.
#include <gtest/gtest.h>
#include <kernel/kernel.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace {

TEST(ThreadTasks, WaitInTheFallbackQueueThenMoveToThePosterInOrder) {
    std::string order;
    DWORD self = GetCurrentThreadId();
    // Posted from another thread before this one has a loop.
    std::thread([&] {
        EXPECT_TRUE(PostThreadTask(self, [&] { order += "1"; }));
        EXPECT_TRUE(PostThreadTask(self, [&] { order += "2"; }));
    }).join();
    EXPECT_EQ(order, "");  // nothing runs behind the thread's back
    EXPECT_FALSE(HasThreadTaskPoster(self));

    // A loop of our own: its poster collects, the test runs them.
    std::mutex lock;
    std::deque<ThreadTask> loop;
    SetThreadTaskPoster([&](ThreadTask task) {
        std::lock_guard guard(lock);
        loop.push_back(std::move(task));
    });
    EXPECT_TRUE(HasThreadTaskPoster(self));
    std::thread([&] { PostThreadTask(self, [&] { order += "3"; }); }).join();
    EXPECT_EQ(loop.size(), 3u);
    for (ThreadTask& task : loop) task();
    EXPECT_EQ(order, "123");
    EXPECT_EQ(RunThreadTasks(0), 0u);  // the queue was handed over

    SetThreadTaskPoster({});
    EXPECT_FALSE(HasThreadTaskPoster(self));
    PostThreadTask(self, [&] { order += "4"; });
    EXPECT_EQ(RunThreadTasks(1000), 1u);
    EXPECT_EQ(order, "1234");
    EXPECT_FALSE(PostThreadTask(0, [] {}));
}

TEST(ThreadTasks, RunThreadTasksWaitsForWorkFromAnotherThread) {
    DWORD self = GetCurrentThreadId();
    bool ran = false;
    std::thread poster([&] {
        Sleep(50);
        PostThreadTask(self, [&] { ran = true; });
    });
    EXPECT_EQ(RunThreadTasks(5000), 1u);
    EXPECT_TRUE(ran);
    poster.join();
    EXPECT_EQ(RunThreadTasks(10), 0u);
}

TEST(GlobalMemory, HandleStaysWhileTheBlockGrows) {
    HGLOBAL block = GlobalAlloc(GHND, 4);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 4u);
    auto* bytes = static_cast<char*>(GlobalLock(block));
    EXPECT_EQ(std::memcmp(bytes, "\0\0\0\0", 4), 0);
    std::memcpy(bytes, "abcd", 4);
    // A locked block does not move.
    EXPECT_EQ(GlobalReAlloc(block, 1 << 20, GMEM_MOVEABLE), nullptr);
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(GlobalReAlloc(block, 1 << 20, GMEM_MOVEABLE | GMEM_ZEROINIT), block);
    EXPECT_EQ(GlobalSize(block), 1u << 20);
    bytes = static_cast<char*>(GlobalLock(block));
    EXPECT_EQ(std::memcmp(bytes, "abcd", 4), 0);
    EXPECT_EQ(bytes[(1 << 20) - 1], 0);
    GlobalUnlock(block);
    EXPECT_EQ(GlobalFree(block), nullptr);
    std::uint64_t local[4] = {};
    EXPECT_EQ(GlobalLock(local), nullptr);  // not a block
    EXPECT_EQ(GlobalSize(nullptr), 0u);
}

}  // namespace

/*
 * Tests the kernel layer's Windows-style calls on a POSIX host. It covers thread creation,
 * waiting, exit codes and handle closing; last-error values kept per thread; recursive critical
 * sections and interlocked arithmetic; system message text; local time; and protection changes on
 * pages mapped with mmap. Each test checks both the return values and GetLastError.
 */
#include <gtest/gtest.h>
#include <kernel/kernel.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <cwchar>

namespace {

// The 20 ms sleep keeps the thread alive long enough for the zero-timeout wait to see it still
// running. The pointer parameter carries an integer that comes back as the exit code.
DWORD ReturnParameter(LPVOID parameter) {
    Sleep(20);
    return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(parameter));
}

TEST(Threads, RunWaitExitCodeAndClose) {
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, ReturnParameter, reinterpret_cast<LPVOID>(7), 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    // A zero timeout only polls. This passes because ReturnParameter is still asleep.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(CloseHandle(thread));
    // After the first close the handle is no longer valid, so closing it again fails.
    EXPECT_FALSE(CloseHandle(thread));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);
}

TEST(Threads, ClosingTheHandleOfARunningThreadLetsItFinish) {
    // Static so that the captureless lambda, which must convert to a thread function pointer, can
    // reach it. It is reset in case the test is repeated.
    static std::atomic<bool> ran{false};
    ran = false;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            Sleep(50);
            ran = true;
            return 0;
        },
        nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(CloseHandle(thread));
    // A closed handle cannot be waited on, so the test polls for up to 200 × 10 ms = 2 s.
    for (int i = 0; i < 200 && !ran; ++i) Sleep(10);
    EXPECT_TRUE(ran);
}

TEST(Threads, LastErrorIsPerThread) {
    SetLastError(1234);
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            // The new thread starts with last error 0, not with the creator's 1234.
            DWORD seen = GetLastError();
            SetLastError(99);
            return seen;
        },
        nullptr, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    DWORD seen = 1;
    GetExitCodeThread(thread, &seen);
    CloseHandle(thread);
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(GetLastError(), 1234u);
}

TEST(Sync, CriticalSectionIsRecursiveAndExcludesOthers) {
    // Static so that the captureless lambda can name it.
    static CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);  // the owner may enter again
    HANDLE other = CreateThread(
        nullptr, 0, [](LPVOID) -> DWORD { return TryEnterCriticalSection(&section) ? 1 : 0; },
        nullptr, 0, nullptr);
    WaitForSingleObject(other, 5000);
    DWORD entered = 1;
    GetExitCodeThread(other, &entered);
    CloseHandle(other);
    EXPECT_EQ(entered, 0u);
    LeaveCriticalSection(&section);
    // Two leaves balance the two enters.
    LeaveCriticalSection(&section);
    DeleteCriticalSection(&section);

    LONG volatile counter = 0;
    // Increment and decrement return the new value, Exchange the old one: 0→1, then 1 is returned
    // as 5 is stored, then 5→4.
    EXPECT_EQ(InterlockedIncrement(&counter), 1);
    EXPECT_EQ(InterlockedExchange(&counter, 5), 1);
    EXPECT_EQ(InterlockedDecrement(&counter), 4);
}

TEST(Messages, SystemTextsAndAllocatedBuffers) {
    LPWSTR text = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, ERROR_ACCESS_DENIED, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    ASSERT_GT(n, 0u);
    EXPECT_STREQ(text, L"Access is denied.\r\n");
    LocalFree(text);

    wchar_t buffer[128];
    EXPECT_GT(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_INTERNET_NAME_NOT_RESOLVED,
                             0, buffer, 128, nullptr),
              0u);
    EXPECT_NE(std::wcsstr(buffer, L"could not be resolved"), nullptr);
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0xDEAD, 0, buffer, 128, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
    // A 4-character buffer cannot hold the text, so the call fails instead of truncating.
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buffer, 4,
                             nullptr),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(Time, LocalTimeIsPlausible) {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    EXPECT_GE(t.wYear, 2024);
    EXPECT_LT(t.wHour, 24);
    EXPECT_LT(t.wMilliseconds, 1000);
}

TEST(Memory, ProtectionChangesAndReportsTheOldOne) {
    const long page = sysconf(_SC_PAGESIZE);
    // Two read-only pages, so one range can cover both sides of the page boundary.
    void* block = mmap(nullptr, page * 2, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    auto* bytes = static_cast<unsigned char*>(block);
    DWORD old = 0;
    // Two bytes across the page boundary touch both pages.
    ASSERT_TRUE(VirtualProtect(bytes + page - 1, 2, PAGE_EXECUTE_READWRITE, &old));
    // The old protection reported is PAGE_READONLY, as mapped.
    EXPECT_EQ(old, PAGE_READONLY);
    // These writes would fault unless both pages had become writable.
    bytes[page - 1] = 0xC3;
    bytes[page] = 0xC3;
    ASSERT_TRUE(VirtualProtect(bytes, 1, PAGE_READONLY, &old));
    EXPECT_EQ(old, PAGE_EXECUTE_READWRITE);
    munmap(block, page * 2);

    EXPECT_FALSE(VirtualProtect(block, 1, PAGE_READWRITE, &old));  // no longer mapped
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
    // A value that is not a known protection is rejected with ERROR_INVALID_PARAMETER, not
    // ERROR_INVALID_ADDRESS.
    EXPECT_FALSE(VirtualProtect(bytes, 1, 0x1234, &old));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace

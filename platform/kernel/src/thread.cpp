/*
 * Runs thread start routines on detached std::thread objects and exposes each one through the
 * handle table as a ThreadObject. When the routine returns, the thread records the exit code in
 * its object. That wakes any WaitForSingleObject callers blocked in Wait and lets
 * GetExitCodeThread report the code. The file also provides gettid-based thread ids, Sleep and a
 * millisecond tick count.
 */
#include <kernel/error.h>
#include <kernel/handle.h>
#include <kernel/thread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

class ThreadObject : public KernelObject {
public:
    // The predicate makes a wait on a finished thread return at once and guards against spurious
    // wakeups. INFINITE waits with no deadline.
    DWORD Wait(DWORD milliseconds) override {
        std::unique_lock guard(lock_);
        auto done = [this] { return finished_; };
        if (milliseconds == INFINITE) {
            finished_cv_.wait(guard, done);
            return WAIT_OBJECT_0;
        }
        return finished_cv_.wait_for(guard, std::chrono::milliseconds(milliseconds), done)
                   ? WAIT_OBJECT_0
                   : WAIT_TIMEOUT;
    }
    void Finish(DWORD code) {
        std::lock_guard guard(lock_);
        exit_code_ = code;
        finished_ = true;
        finished_cv_.notify_all();
    }
    // Reports STILL_ACTIVE until the start routine has returned.
    DWORD ExitCode() {
        std::lock_guard guard(lock_);
        return finished_ ? exit_code_ : STILL_ACTIVE;
    }

private:
    std::mutex lock_;
    std::condition_variable finished_cv_;
    bool finished_ = false;
    DWORD exit_code_ = STILL_ACTIVE;
};

}  // namespace

HANDLE CreateThread(LPVOID, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                    LPDWORD threadId) {
    // Suspended creation is not supported and is refused.
    if (!start || (flags & CREATE_SUSPENDED)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = std::make_shared<ThreadObject>();
    std::mutex id_lock;
    std::condition_variable id_ready;
    DWORD id = 0;
    try {
        // The thread keeps its object alive, so closing the handle early is safe.
        std::thread([object, start, parameter, &id_lock, &id_ready, &id] {
            {
                // The creator waits below until id is set, and it cannot retake id_lock until this
                // block ends. The references to its locals therefore stay valid while they are
                // used here.
                std::lock_guard guard(id_lock);
                id = GetCurrentThreadId();
                id_ready.notify_one();
            }
            object->Finish(start(parameter));
        }).detach();
    } catch (const std::system_error&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    {
        std::unique_lock guard(id_lock);
        // The predicate covers the case where the thread sets id before this wait begins. gettid
        // never returns 0, so 0 marks an id not yet set.
        id_ready.wait(guard, [&] { return id != 0; });
    }
    if (threadId) *threadId = id;
    return RegisterKernelObject(object);
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    // Fails when the handle yields no thread object or when exitCode is null.
    auto object = LookupKernelObjectAs<ThreadObject>(thread);
    if (!object || !exitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exitCode = object->ExitCode();
    return TRUE;
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

void Sleep(DWORD milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD GetTickCount() {
    using namespace std::chrono;
    // Milliseconds of the steady clock truncated to 32 bits, so the value wraps about every 49.7
    // days.
    return static_cast<DWORD>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

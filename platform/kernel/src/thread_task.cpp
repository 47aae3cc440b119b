// Per-thread task posting. One table for the process: a thread's poster, or
// its fallback queue while it has none.
#include <kernel/thread.h>
#include <kernel/thread_task.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace {

struct ThreadEntry {
    ThreadTaskPoster poster;
    std::deque<ThreadTask> queue;
};

std::mutex& TableMutex() {
    static std::mutex mutex;
    return mutex;
}
std::condition_variable& QueueChanged() {
    static std::condition_variable changed;
    return changed;
}
std::map<DWORD, ThreadEntry>& Table() {
    static auto* table = new std::map<DWORD, ThreadEntry>;  // outlives late posts at exit
    return *table;
}

}  // namespace

void SetThreadTaskPoster(ThreadTaskPoster poster) {
    DWORD self = GetCurrentThreadId();
    std::deque<ThreadTask> waiting;
    {
        std::lock_guard lock(TableMutex());
        ThreadEntry& entry = Table()[self];
        entry.poster = poster;
        if (poster) waiting.swap(entry.queue);
        if (!entry.poster && entry.queue.empty()) Table().erase(self);
    }
    // Outside the lock: a poster may take locks of its own.
    for (ThreadTask& task : waiting) poster(std::move(task));
}

BOOL PostThreadTask(DWORD threadId, ThreadTask task) {
    if (threadId == 0 || !task) return FALSE;
    ThreadTaskPoster poster;
    {
        std::lock_guard lock(TableMutex());
        ThreadEntry& entry = Table()[threadId];
        if (!entry.poster) {
            entry.queue.push_back(std::move(task));
            QueueChanged().notify_all();
            return TRUE;
        }
        poster = entry.poster;
    }
    poster(std::move(task));
    return TRUE;
}

DWORD RunThreadTasks(DWORD milliseconds) {
    DWORD self = GetCurrentThreadId();
    std::deque<ThreadTask> ready;
    {
        std::unique_lock lock(TableMutex());
        auto has_work = [&] {
            auto it = Table().find(self);
            return it != Table().end() && !it->second.queue.empty();
        };
        if (milliseconds == INFINITE)
            QueueChanged().wait(lock, has_work);
        else
            QueueChanged().wait_for(lock, std::chrono::milliseconds(milliseconds), has_work);
        auto it = Table().find(self);
        if (it != Table().end()) {
            ready.swap(it->second.queue);
            if (!it->second.poster) Table().erase(it);
        }
    }
    for (ThreadTask& task : ready) task();
    return static_cast<DWORD>(ready.size());
}

BOOL HasThreadTaskPoster(DWORD threadId) {
    std::lock_guard lock(TableMutex());
    auto it = Table().find(threadId);
    return it != Table().end() && it->second.poster ? TRUE : FALSE;
}

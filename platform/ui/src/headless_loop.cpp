// The headless loop backend: the UI thread sleeps on a condition variable
// until another thread wakes it or the next timer is due.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "render_model.h"

namespace ui::render {
namespace {

class HeadlessLoop : public LoopBackend {
public:
    void Wait(int ms) override {
        std::unique_lock lock(mutex_);
        if (ms != 0) {
            auto woken = [&] { return woken_; };
            if (ms < 0) {
                cv_.wait(lock, woken);
            } else {
                cv_.wait_for(lock, std::chrono::milliseconds(ms), woken);
            }
        }
        woken_ = false;
    }

    void Wakeup() override {
        {
            std::lock_guard lock(mutex_);
            woken_ = true;
        }
        cv_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool woken_ = false;
};

}  // namespace

LoopBackend* StartHeadless() {
    static HeadlessLoop* loop = new HeadlessLoop;
    return loop;
}

}  // namespace ui::render

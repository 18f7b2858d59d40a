#pragma once
// The console control handler's callback as both platforms keep it: stored
// once for the life of the process and called under a lock, so that removing
// it waits for a call in progress and no call starts afterwards.

#include <functional>
#include <mutex>

namespace dz {

class ControlCallback {
public:
    void set(std::function<void()> callback) {
        std::lock_guard lock(mutex_);
        callback_ = std::move(callback);
    }
    // Once this returns, the callback is not running and never runs again.
    void clear() {
        std::lock_guard lock(mutex_);
        callback_ = nullptr;
    }
    // Calls the callback if there is one; true when it was called.
    bool call() {
        std::lock_guard lock(mutex_);
        if (!callback_) return false;
        callback_();
        return true;
    }

    // The process-wide instance. Never destroyed: the operating system may
    // call the handler while the process runs its exit code.
    static ControlCallback& instance() {
        static ControlCallback* const callback = new ControlCallback;
        return *callback;
    }

private:
    std::mutex mutex_;
    std::function<void()> callback_;
};

}  // namespace dz

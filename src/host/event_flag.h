#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// A flag that one thread sets and others test or wait for.
namespace host {

class EventFlag {
  public:
    void set() {
        {
            std::lock_guard lock(mutex_);
            set_ = true;
        }
        changed_.notify_all();
    }

    void clear() {
        std::lock_guard lock(mutex_);
        set_ = false;
    }

    bool is_set() const {
        std::lock_guard lock(mutex_);
        return set_;
    }

    // Waits until the flag is set or timeout passes; returns whether it is set.
    template <typename Rep, typename Period>
    bool wait_for(std::chrono::duration<Rep, Period> timeout) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return set_; });
    }

    void wait() const {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return set_; });
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool set_ = false;
};

}  // namespace host

// A progress line on standard error for work that takes over a second,
// shown only when standard error is a terminal: the bytes and records done
// so far and the seconds taken.
#ifndef REDUCT_TOOLS_PROGRESS_H
#define REDUCT_TOOLS_PROGRESS_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace reduct::tool {

// "reduct: <what> ... 12.5 MB, 6250000 records, 3 s" while the object
// lives; the line is wiped when it goes.
class Progress {
public:
    explicit Progress(std::string what);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // The work done so far; callable from any thread.
    void done(std::uint64_t bytes, std::uint64_t records) noexcept {
        bytes_.store(bytes, std::memory_order_relaxed);
        records_.store(records, std::memory_order_relaxed);
    }

private:
    std::string what_;
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    bool shown_ = false;
    int width_ = 0;  // of the longest line shown, for wiping it
    std::atomic<std::uint64_t> bytes_{0};
    std::atomic<std::uint64_t> records_{0};
    std::thread thread_;
};

}  // namespace reduct::tool

#endif  // REDUCT_TOOLS_PROGRESS_H

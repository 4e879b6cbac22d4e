/*
 * Draws and clears the progress line. The constructor starts a drawing thread only when standard
 * error is a terminal, and the destructor stops it. The thread holds mutex_ except while waiting
 * on done_cv_, so done_, shown_ and width_ are used under the lock, while bytes_ and records_ are
 * atomics that done() sets without it. Nothing is drawn in the first second; after that the line
 * is redrawn every half second until the destructor sets done_, joins and blanks the line.
 */
#include "progress.h"

#include <chrono>
#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#define REDUCT_ISATTY _isatty
#define REDUCT_FILENO _fileno
#else
#include <unistd.h>
#define REDUCT_ISATTY isatty
#define REDUCT_FILENO fileno
#endif

namespace reduct::tool {

Progress::Progress(std::string what) : what_(std::move(what)) {
    // Without a terminal no thread starts, so thread_ stays unjoinable and the destructor returns
    // at once.
    if (REDUCT_ISATTY(REDUCT_FILENO(stderr)) == 0) return;
    thread_ = std::thread([this] {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto start = std::chrono::steady_clock::now();
        // Work that ends within the first second returns here without drawing anything; the
        // predicate also covers spurious wakeups.
        if (done_cv_.wait_for(lock, std::chrono::seconds(1), [this] { return done_; })) return;
        while (!done_) {
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const std::uint64_t bytes = bytes_.load(std::memory_order_relaxed);
            const std::uint64_t records = records_.load(std::memory_order_relaxed);
            char line[512];
            int n;
            // The line grows with what is known: only seconds until a byte count arrives, then
            // megabytes, then records as well.
            if (bytes == 0)
                n = std::snprintf(line, sizeof line, "reduct: %s ... %.0f s", what_.c_str(), s);
            else if (records == 0)
                n = std::snprintf(line, sizeof line, "reduct: %s ... %.1f MB, %.0f s",
                                  what_.c_str(), static_cast<double>(bytes) / 1e6, s);
            else
                n = std::snprintf(line, sizeof line, "reduct: %s ... %.1f MB, %llu records, %.0f s",
                                  what_.c_str(), static_cast<double>(bytes) / 1e6,
                                  static_cast<unsigned long long>(records), s);
            // Keeps the length of the longest line drawn so the wipe covers every character; the
            // carriage return redraws over the previous line in place.
            if (n > width_) width_ = n;
            std::fprintf(stderr, "\r%s", line);
            shown_ = true;
            done_cv_.wait_for(lock, std::chrono::milliseconds(500), [this] { return done_; });
        }
    });
}

Progress::~Progress() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock so the thread cannot miss it between testing done_ and starting to
        // wait.
        done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
    // Spaces over the widest line, then a carriage return, leave the cursor at the start of a
    // blank line.
    if (shown_) std::fprintf(stderr, "\r%*s\r", width_, "");
}

}  // namespace reduct::tool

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
    if (REDUCT_ISATTY(REDUCT_FILENO(stderr)) == 0) return;
    thread_ = std::thread([this] {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto start = std::chrono::steady_clock::now();
        if (done_cv_.wait_for(lock, std::chrono::seconds(1), [this] { return done_; })) return;
        while (!done_) {
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::fprintf(stderr, "\rreduct: %s ... %.0f s", what_.c_str(), s);
            shown_ = true;
            done_cv_.wait_for(lock, std::chrono::milliseconds(500), [this] { return done_; });
        }
    });
}

Progress::~Progress() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
    if (shown_) std::fprintf(stderr, "\r%*s\r", static_cast<int>(what_.size() + 24), "");
}

}  // namespace reduct::tool

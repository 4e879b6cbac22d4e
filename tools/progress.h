// A progress line on standard error for work that takes over a second,
// shown only when standard error is a terminal.
#ifndef REDUCT_TOOLS_PROGRESS_H
#define REDUCT_TOOLS_PROGRESS_H

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace reduct::tool {

// "reduct: <what> ... N s" while the object lives; the line is wiped when
// it goes.
class Progress {
public:
    explicit Progress(std::string what);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

private:
    std::string what_;
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    bool shown_ = false;
    std::thread thread_;
};

}  // namespace reduct::tool

#endif  // REDUCT_TOOLS_PROGRESS_H

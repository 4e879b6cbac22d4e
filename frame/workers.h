// Worker threads for chunk coding. The owner hands jobs over in order and
// takes them back in the same order, so the bytes of a frame never depend
// on how many threads coded it; each worker keeps its own scratch memory.
#ifndef REDUCT_FRAME_WORKERS_H
#define REDUCT_FRAME_WORKERS_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "chunk_codec.h"

namespace reduct::frame {

class Job {
public:
    virtual ~Job() = default;
    virtual void run(Scratch& scratch) = 0;
    std::int32_t status = CODEC_OK;  // FRAME_NO_MEMORY when run() ran out of memory

private:
    friend class Workers;
    bool done_ = false;
};

class Workers {
public:
    // With fewer than two threads every job runs on the caller's thread as it
    // is submitted. Throws std::system_error when a thread cannot start.
    explicit Workers(unsigned threads);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    void submit(Job& job);
    void wait(Job& job);
    unsigned threads() const noexcept {
        return threads_.empty() ? 1u : static_cast<unsigned>(threads_.size());
    }

private:
    void work(Scratch& scratch);
    static void runGuarded(Job& job, Scratch& scratch) noexcept;

    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::deque<Job*> queue_;
    bool stopping_ = false;
    Scratch own_;
    std::vector<std::unique_ptr<Scratch>> scratch_;
    std::vector<std::thread> threads_;
};

// Jobs in flight, oldest first, with finished jobs kept for reuse (their
// buffers stay allocated). At most `depth` jobs are in flight.
template <typename J>
class JobQueue {
public:
    JobQueue(Workers& workers, std::size_t depth) : workers_(workers), depth_(depth) {}
    ~JobQueue() { drain(); }

    // A job to fill, reused when one is free.
    std::unique_ptr<J> take() {
        if (spare_.empty()) return std::make_unique<J>();
        std::unique_ptr<J> j = std::move(spare_.back());
        spare_.pop_back();
        return j;
    }
    void submit(std::unique_ptr<J> job) {
        workers_.submit(*job);
        inFlight_.push_back(std::move(job));
    }
    bool full() const noexcept { return inFlight_.size() >= depth_; }
    bool empty() const noexcept { return inFlight_.empty(); }
    // The oldest job, once it has run.
    J& oldest() {
        workers_.wait(*inFlight_.front());
        return *inFlight_.front();
    }
    void release() {
        spare_.push_back(std::move(inFlight_.front()));
        inFlight_.pop_front();
    }
    // Waits for every job in flight (their results are dropped).
    void drain() {
        while (!inFlight_.empty()) {
            oldest();
            release();
        }
    }

private:
    Workers& workers_;
    std::size_t depth_;
    std::deque<std::unique_ptr<J>> inFlight_;
    std::vector<std::unique_ptr<J>> spare_;
};

}  // namespace reduct::frame

#endif  // REDUCT_FRAME_WORKERS_H

// Worker threads for chunk coding. The owner hands jobs over in order and
// takes them back in the same order, so the bytes of a frame never depend
// on how many threads coded it; each worker keeps its own scratch memory.
#ifndef REDUCT_FRAME_WORKERS_H
#define REDUCT_FRAME_WORKERS_H

#include <algorithm>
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
    // Bytes the job's buffers hold now, and giving them back.
    virtual std::uint64_t heldBytes() const noexcept { return 0; }
    virtual void trim() noexcept {}
    std::int32_t status = CODEC_OK;  // FRAME_NO_MEMORY when run() ran out of memory
    std::uint64_t charge = 0;        // bytes counted against the budget while in flight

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
// buffers stay allocated while the budget allows). At most `depth` jobs are
// in flight, and together with the spare jobs' buffers they hold at most
// `budget` bytes, but for a single job that needs more on its own: the owner
// asks admits() before it fills a job, and hands the oldest back while not.
template <typename J>
class JobQueue {
public:
    JobQueue(Workers& workers, std::size_t depth, std::uint64_t budget = UINT64_MAX)
        : workers_(workers), depth_(depth), budget_(budget) {}
    ~JobQueue() { drain(); }

    // Whether a job needing `bytes` may be filled now. One job always may, or
    // nothing could be decoded.
    bool admits(std::uint64_t bytes) const noexcept {
        return inFlight_.empty() || (charged_ <= budget_ && bytes <= budget_ - charged_);
    }
    // A job to fill with up to `need` bytes, reused when one is free; spare
    // buffers that would take the total past the budget are given back first.
    std::unique_ptr<J> take(std::uint64_t need = 0) {
        std::unique_ptr<J> j;
        if (spare_.empty()) {
            j = std::make_unique<J>();
        } else {
            j = std::move(spare_.back());
            spare_.pop_back();
        }
        // Its own buffers count once, as the job's; the other spares' must
        // fit in what is left.
        if (charged_ + spareHeld() + std::max(need, j->heldBytes()) > budget_) {
            if (j->heldBytes() > need) j->trim();
            trimSpares(budget_ - std::min(budget_, charged_ + need));
        }
        j->charge = std::max(need, j->heldBytes());
        return j;
    }
    void submit(std::unique_ptr<J> job) {
        charged_ += job->charge;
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
        std::unique_ptr<J> j = std::move(inFlight_.front());
        inFlight_.pop_front();
        charged_ -= std::min(charged_, j->charge);
        j->charge = 0;
        if (charged_ + spareHeld() + j->heldBytes() > budget_) j->trim();
        spare_.push_back(std::move(j));
    }
    // Waits for every job in flight (their results are dropped).
    void drain() {
        while (!inFlight_.empty()) {
            oldest();
            release();
        }
    }

private:
    std::uint64_t spareHeld() const noexcept {
        std::uint64_t held = 0;
        for (const auto& j : spare_) held += j->heldBytes();
        return held;
    }
    void trimSpares(std::uint64_t room) noexcept {
        for (auto& j : spare_)
            if (spareHeld() > room) j->trim();
    }

    Workers& workers_;
    std::size_t depth_;
    std::uint64_t budget_;
    std::uint64_t charged_ = 0;  // of the jobs in flight
    std::deque<std::unique_ptr<J>> inFlight_;
    std::vector<std::unique_ptr<J>> spare_;
};

}  // namespace reduct::frame

#endif  // REDUCT_FRAME_WORKERS_H

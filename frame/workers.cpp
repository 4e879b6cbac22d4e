/*
 * Runs chunk jobs either inline on the caller's thread (fewer than two threads) or on a pool of
 * threads that take job pointers from one FIFO queue guarded by a single mutex. submit() queues a
 * job, wait() blocks until that job's done_ is set, and the destructor sets stopping_ and joins.
 */
#include "workers.h"

#include <new>

namespace reduct::frame {

Workers::Workers(unsigned threads) {
    if (threads < 2) return;
    try {
        for (unsigned i = 0; i < threads; ++i) {
            // Each Scratch lives behind a unique_ptr, so the reference a thread captures stays
            // valid as the vector grows.
            scratch_.push_back(std::make_unique<Scratch>());
            Scratch& s = *scratch_.back();
            threads_.emplace_back([this, &s] { work(s); });
        }
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
        throw;
    }
}

Workers::~Workers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void Workers::runGuarded(Job& job, Scratch& scratch) noexcept {
    try {
        job.run(scratch);
    } catch (const std::bad_alloc&) {
        job.status = FRAME_NO_MEMORY;
    }
}

void Workers::submit(Job& job) {
    job.done_ = false;
    job.status = CODEC_OK;
    if (threads_.empty()) {
        runGuarded(job, own_);
        job.done_ = true;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(&job);
    }
    wake_.notify_one();
}

void Workers::wait(Job& job) {
    if (threads_.empty()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return job.done_; });
}

void Workers::work(Scratch& scratch) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        // A worker exits only once the queue is empty, so jobs still queued at stop are run, not
        // dropped.
        if (queue_.empty()) return;
        Job* job = queue_.front();
        queue_.pop_front();
        lock.unlock();
        runGuarded(*job, scratch);
        lock.lock();
        // done_ is set under the mutex so the predicate in wait() cannot miss it.
        job->done_ = true;
        finished_.notify_all();
    }
}

}  // namespace reduct::frame

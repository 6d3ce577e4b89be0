// The worker team of ParallelConverter. Every worker, the calling thread included, runs
// ConvertRawFrame on the same frame with its own share of rows: the kernels' row walks
// take the share of their thread and meet the other workers at the end of every pass, so
// all workers run the same passes in the same order and meet at the same barriers.

#include <vobx/convert.h>
#include <vobx/parallel.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "conversion/detail/strips.h"

namespace vobx {
namespace {

// A reusable barrier for a fixed number of workers. A waiter first spins for a few
// microseconds (the passes of one frame are short and the workers usually arrive close
// together), then sleeps on the condition variable. (The standard library's barrier was
// seen to stay asleep under Wine.)
class Barrier {
  public:
    explicit Barrier(int count) : count_(count) {}

    void arriveAndWait() {
        std::unique_lock lock(mutex_);
        const std::uint32_t generation = generation_.load(std::memory_order_relaxed);
        if (++waiting_ == count_) {
            complete(lock);
            return;
        }
        lock.unlock();
        for (int spin = 0; spin < kSpins; ++spin) {
            if (generation_.load(std::memory_order_acquire) != generation) {
                return;
            }
        }
        lock.lock();
        changed_.wait(lock,
                      [&] { return generation_.load(std::memory_order_relaxed) != generation; });
    }

    // Another number of workers from now on: those that never started left, or the workers
    // of the next frame (set while nobody waits).
    void resize(int count) {
        std::unique_lock lock(mutex_);
        count_ = count;
        if (waiting_ == count_) {
            complete(lock);
        }
    }

  private:
    static constexpr int kSpins = 1 << 14;

    void complete(std::unique_lock<std::mutex>& lock) {
        waiting_ = 0;
        generation_.fetch_add(1, std::memory_order_release);
        lock.unlock();
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int count_;
    int waiting_ = 0;
    std::atomic<std::uint32_t> generation_{0};
};

}  // namespace

struct ParallelConverter::Team final : detail::StripTeam {
    explicit Team(int workers) : frames(workers), passes(workers) {}

    // The end of a pass, among the workers of the frame.
    void meet() override { passes.arriveAndWait(); }

    // The frame of the running call; written before the workers are woken.
    struct Frame {
        void* output;
        const void* input;
        int depth;
        const RawFrameFormat* format;
        const ConversionSettings* settings;
    };

    void work(int worker) {
        const detail::StripShare& share = shares[static_cast<std::size_t>(worker)];
        detail::setCurrentShare(&share);
        for (;;) {
            frames.arriveAndWait();  // a frame is ready, or the team stops
            if (stop) {
                break;
            }
            if (worker < share.workers) {
                ConvertRawFrame(frame.output, frame.input, frame.depth, *frame.format,
                                *frame.settings);
            }
            frames.arriveAndWait();  // every worker is done with the frame
        }
        detail::setCurrentShare(nullptr);
    }

    // Every thread of the team meets at `frames` before and after each frame; the workers
    // of a frame meet at `passes` after each of its passes.
    Barrier frames;
    Barrier passes;
    std::vector<detail::StripShare> shares;
    std::vector<std::thread> threads;
    Frame frame{};
    bool stop = false;  // written before the workers are woken
    std::mutex calls;   // one conversion at a time
};

ParallelConverter::ParallelConverter(int threads, std::int64_t minPixels)
    : threads_(std::max(1, threads)), minPixels_(minPixels) {
    if (threads_ == 1) {
        return;
    }
    team_ = std::make_unique<Team>(threads_);
    for (int k = 0; k < threads_; ++k) {
        team_->shares.push_back({team_.get(), k, threads_});
    }
    team_->threads.reserve(static_cast<std::size_t>(threads_ - 1));
    try {
        for (int k = 1; k < threads_; ++k) {
            team_->threads.emplace_back([team = team_.get(), k] { team->work(k); });
        }
    } catch (...) {
        // The workers that did not start leave the barrier; the others are stopped.
        team_->stop = true;
        team_->frames.resize(static_cast<int>(team_->threads.size()) + 1);
        team_->frames.arriveAndWait();
        for (std::thread& t : team_->threads) {
            t.join();
        }
        throw;
    }
}

ParallelConverter::~ParallelConverter() {
    if (!team_) {
        return;
    }
    team_->stop = true;
    team_->frames.arriveAndWait();
    for (std::thread& t : team_->threads) {
        t.join();
    }
}

int ParallelConverter::Convert(void* output, const void* input, int depth,
                               const RawFrameFormat& format, const ConversionSettings& settings) {
    const std::int64_t pixels =
        static_cast<std::int64_t>(format.width) * static_cast<std::int64_t>(format.height);
    // One worker more for every minPixels of the frame, up to the team.
    const std::int64_t wanted = minPixels_ > 0 ? 1 + pixels / minPixels_ : threads_;
    const int workers = static_cast<int>(std::min<std::int64_t>(threads_, wanted));
    if (!team_ || workers < 2) {
        return ConvertRawFrame(output, input, depth, format, settings);
    }
    const std::lock_guard lock(team_->calls);
    team_->frame = {output, input, depth, &format, &settings};
    for (detail::StripShare& share : team_->shares) {
        share.workers = workers;
    }
    team_->passes.resize(workers);
    team_->frames.arriveAndWait();
    detail::setCurrentShare(&team_->shares[0]);
    const int result = ConvertRawFrame(output, input, depth, format, settings);
    detail::setCurrentShare(nullptr);
    team_->frames.arriveAndWait();
    return result;
}

int defaultThreadCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 8u));
}

}  // namespace vobx

// The worker team of ParallelConverter. Every worker, the calling thread included, runs
// ConvertRawFrame on the same frame with its own share of rows: the kernels' row walks
// take the share of their thread and meet the other workers at the end of every pass, so
// all workers run the same passes in the same order and meet at the same barriers.

#include <vobx/convert.h>
#include <vobx/parallel.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "conversion/detail/strips.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <immintrin.h>
#endif

namespace vobx {
namespace {

// A counter of events that threads wait on. A waiter spins for up to kSpinTime (the passes of
// one frame are short, the workers arrive close together, and frames of a stream follow each
// other closely), then sleeps on the condition variable; raise() takes the mutex only when
// someone sleeps. Sleeping is the exception because a wake costs a system call on each side, and
// far more under Wine, where every kernel wait is a round trip to its server: with a spin of a
// few microseconds the filter's workers made a 1280 x 1024 frame several times slower there
// instead of faster. (The standard library's barrier was seen to stay asleep under Wine.)
class Signal {
  public:
    // spin: whether waiters spin before they sleep, worth it only while every worker has a
    // core of its own (a spinner otherwise holds up the worker it waits for).
    explicit Signal(bool spin) : spinTime_(spin ? kSpinTime : std::chrono::microseconds{0}) {}

    std::uint32_t count() const { return count_.load(std::memory_order_acquire); }

    // Returns once the count differs from `seen`.
    void waitPast(std::uint32_t seen) {
        const auto deadline = std::chrono::steady_clock::now() + spinTime_;
        for (unsigned spin = 1;; ++spin) {
            if (count() != seen) {
                return;
            }
            pause();
            if (spin % 64 == 0 && std::chrono::steady_clock::now() > deadline) {
                break;
            }
        }
        // Either raise() sees this sleeper or this waiter sees the new count: both sides
        // write, then read the other's variable, in one sequentially consistent order.
        std::unique_lock lock(mutex_);
        sleepers_.fetch_add(1);
        changed_.wait(lock, [&] { return count_.load() != seen; });
        sleepers_.fetch_sub(1);
    }

    // What the raising thread wrote before is seen by every thread that returns from a wait.
    void raise() {
        count_.fetch_add(1);
        if (sleepers_.load() > 0) {
            // A sleeper between its check and its wait holds the mutex: taking it here means
            // the notification cannot fall in between.
            { const std::lock_guard lock(mutex_); }
            changed_.notify_all();
        }
    }

  private:
    static constexpr std::chrono::microseconds kSpinTime{200};

    static void pause() {
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
        _mm_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

    const std::chrono::microseconds spinTime_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<int> sleepers_{0};
    std::atomic<std::uint32_t> count_{0};
};

// A reusable barrier; arrival is one atomic add, the last to arrive raises the signal.
class Barrier {
  public:
    explicit Barrier(bool spin) : signal_(spin) {}

    void arriveAndWait() {
        // Both read before arriving: once this thread has arrived the round may complete and
        // the next one be resized.
        const std::uint32_t round = signal_.count();
        const int count = count_;
        if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
            // The next round's arrivals count from 0 once they see the raised signal.
            arrived_.store(0, std::memory_order_relaxed);
            signal_.raise();
            return;
        }
        signal_.waitPast(round);
    }

    // The number of threads of the next round, set while no round is under way.
    void resize(int count) { count_ = count; }

  private:
    Signal signal_;
    int count_ = 0;
    std::atomic<int> arrived_{0};
};

}  // namespace

struct ParallelConverter::Team final : detail::StripTeam {
    explicit Team(int size) : passes(spins(size)), done(spins(size)) {
        for (int k = 0; k < size; ++k) {
            shares.push_back({this, k, size});
        }
        for (int k = 1; k < size; ++k) {
            starts.push_back(std::make_unique<Signal>(spins(size)));
        }
    }

    static bool spins(int size) {
        return static_cast<unsigned>(size) <= std::thread::hardware_concurrency();
    }

    // The end of a pass, among the workers of the frame.
    void meet() override { passes.arriveAndWait(); }

    // The frame of the running call; written before its workers are started.
    struct Frame {
        void* output;
        const void* input;
        int depth;
        const RawFrameFormat* format;
        const ConversionSettings* settings;
    };

    // Thread `worker` waits for its start, which comes only for the frames it shares, so a
    // thread that a frame does not need is not woken for it.
    void work(int worker) {
        const detail::StripShare& share = shares[static_cast<std::size_t>(worker)];
        Signal& start = *starts[static_cast<std::size_t>(worker - 1)];
        detail::setCurrentShare(&share);
        for (std::uint32_t seen = 0;; ++seen) {
            start.waitPast(seen);  // a frame for this worker, or the team stops
            if (stop) {
                break;
            }
            ConvertRawFrame(frame.output, frame.input, frame.depth, *frame.format, *frame.settings);
            done.arriveAndWait();
        }
        detail::setCurrentShare(nullptr);
    }

    // Starts every thread that runs and waits for it to end.
    void stopAll() {
        stop = true;
        for (std::size_t k = 0; k < threads.size(); ++k) {
            starts[k]->raise();
        }
        for (std::thread& t : threads) {
            t.join();
        }
    }

    // The workers of a frame meet at `passes` after each of its passes and at `done` when
    // they have finished it; starts[k - 1] starts thread k (the calling thread is thread 0).
    Barrier passes;
    Barrier done;
    std::vector<std::unique_ptr<Signal>> starts;
    std::vector<detail::StripShare> shares;
    std::vector<std::thread> threads;
    Frame frame{};
    bool stop = false;  // written before the workers are started
    std::mutex calls;   // one conversion at a time
};

ParallelConverter::ParallelConverter(int threads, std::int64_t minPixels)
    : threads_(std::max(1, threads)), minPixels_(minPixels) {
    if (threads_ == 1) {
        return;
    }
    team_ = std::make_unique<Team>(threads_);
    team_->threads.reserve(static_cast<std::size_t>(threads_ - 1));
    try {
        for (int k = 1; k < threads_; ++k) {
            team_->threads.emplace_back([team = team_.get(), k] { team->work(k); });
        }
    } catch (...) {
        team_->stopAll();  // those that started
        throw;
    }
}

ParallelConverter::~ParallelConverter() {
    if (team_) {
        team_->stopAll();
    }
}

int ParallelConverter::Convert(void* output, const void* input, int depth,
                               const RawFrameFormat& format, const ConversionSettings& settings) {
    const std::int64_t pixels =
        static_cast<std::int64_t>(format.width) * static_cast<std::int64_t>(format.height);
    const std::int64_t wanted = minPixels_ <= 0       ? threads_
                                : pixels < minPixels_ ? 1
                                                      : 1 + pixels / kPixelsPerWorker;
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
    team_->done.resize(workers);
    for (int k = 1; k < workers; ++k) {
        team_->starts[static_cast<std::size_t>(k - 1)]->raise();
    }
    detail::setCurrentShare(&team_->shares[0]);
    const int result = ConvertRawFrame(output, input, depth, format, settings);
    detail::setCurrentShare(nullptr);
    team_->done.arriveAndWait();
    return result;
}

int defaultThreadCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 8u));
}

}  // namespace vobx

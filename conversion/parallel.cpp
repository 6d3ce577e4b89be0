// The worker team of ParallelConverter. Every worker, the calling thread included, runs
// ConvertRawFrame on the same frame with its own share of rows: the kernels' row walks
// take the share of their thread and meet the other workers at the end of every pass, so
// all workers run the same passes in the same order and meet at the same barriers.

#include <vobx/convert.h>
#include <vobx/parallel.h>

#include <algorithm>
#include <barrier>
#include <mutex>
#include <thread>
#include <vector>

#include "conversion/detail/strips.h"

namespace vobx {

struct ParallelConverter::Team final : detail::StripTeam {
    explicit Team(int workers) : barrier(workers) {}

    void meet() override { barrier.arrive_and_wait(); }

    // The frame of the running call; written before the workers are woken.
    struct Frame {
        void* output;
        const void* input;
        int depth;
        const RawFrameFormat* format;
        const ConversionSettings* settings;
    };

    void work(int worker) {
        detail::setCurrentShare(&shares[static_cast<std::size_t>(worker)]);
        for (;;) {
            meet();  // a frame is ready, or the team stops
            if (stop) {
                break;
            }
            ConvertRawFrame(frame.output, frame.input, frame.depth, *frame.format, *frame.settings);
            meet();  // every worker is done with the frame
        }
        detail::setCurrentShare(nullptr);
    }

    std::barrier<> barrier;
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
        for (int k = static_cast<int>(team_->threads.size()) + 1; k < threads_; ++k) {
            team_->barrier.arrive_and_drop();
        }
        team_->stop = true;
        team_->meet();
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
    team_->meet();
    for (std::thread& t : team_->threads) {
        t.join();
    }
}

int ParallelConverter::Convert(void* output, const void* input, int depth,
                               const RawFrameFormat& format, const ConversionSettings& settings) {
    const std::int64_t pixels =
        static_cast<std::int64_t>(format.width) * static_cast<std::int64_t>(format.height);
    if (!team_ || pixels < minPixels_) {
        return ConvertRawFrame(output, input, depth, format, settings);
    }
    const std::lock_guard lock(team_->calls);
    team_->frame = {output, input, depth, &format, &settings};
    team_->meet();
    detail::setCurrentShare(&team_->shares[0]);
    const int result = ConvertRawFrame(output, input, depth, format, settings);
    detail::setCurrentShare(nullptr);
    team_->meet();
    return result;
}

int defaultThreadCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 8u));
}

}  // namespace vobx

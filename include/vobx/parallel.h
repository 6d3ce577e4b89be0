#pragma once

#include <vobx/records.h>

#include <cstdint>
#include <memory>

namespace vobx {

// Converts frames as ConvertRawFrame does, to exactly the same bytes, on a team of
// workers: the calling thread and threads - 1 threads of its own, started by the
// constructor and stopped by the destructor. Every pass of the chosen kernel is cut into
// horizontal strips of the frame shared by the workers; a pass starts when the previous one
// is finished over the whole frame. The colour matrix pass follows the last pass through each
// worker's strips band by band. Nothing is allocated per frame.
//
// Frames below minPixels convert on the calling thread alone, where waking workers costs
// more than they gain; a frame of P pixels from there on is shared by
// min(threads, 1 + P / kPixelsPerWorker) workers, so larger frames take more of them. A worker
// that waits (for the end of a pass, or for the next frame) spins for up to 200 microseconds
// before it sleeps, when the team has no more threads than the machine has cores: a busy core
// for that long costs less than a wake.
//
// One conversion at a time: a call made while another runs waits for it. The records and
// tone tables stay unchanged during a call, as for ConvertRawFrame.
class ParallelConverter {
  public:
    // Measured on 15 cores with frames 30 ms apart, as a camera sends them (benchmark
    // paced/), where the workers sleep between frames and each frame pays their wake:
    // splitting 640 x 480 loses (method 2: 64 us on one thread, 150 us on two), 800 x 600
    // still loses for methods 1 and 2, 1024 x 768 gains for every method (method 1: 185 us,
    // 135 us on three; method 3: 801 us, 422 us). Frames back to back, where waiting workers
    // spin and never sleep, gain from 320 x 240 on (benchmark split/).
    static constexpr std::int64_t kMinPixels = 1024 * 768;
    static constexpr std::int64_t kPixelsPerWorker = 640 * 480;

    // threads below 1 count as 1: every frame then converts on the calling thread. A
    // minPixels of 0 or less splits every frame among all threads.
    // Throws std::system_error when a thread cannot be started.
    explicit ParallelConverter(int threads, std::int64_t minPixels = kMinPixels);
    ~ParallelConverter();
    ParallelConverter(const ParallelConverter&) = delete;
    ParallelConverter& operator=(const ParallelConverter&) = delete;

    int threads() const { return threads_; }

    // The arguments and result of ConvertRawFrame.
    int Convert(void* output, const void* input, int depth, const RawFrameFormat& format,
                const ConversionSettings& settings);

  private:
    struct Team;

    int threads_;
    std::int64_t minPixels_;
    std::unique_ptr<Team> team_;
};

// The workers worth starting on this machine: its cores, at most 8.
int defaultThreadCount();

}  // namespace vobx

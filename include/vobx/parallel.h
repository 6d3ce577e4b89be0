#pragma once

#include <vobx/records.h>

#include <cstdint>
#include <memory>

namespace vobx {

// Converts frames as ConvertRawFrame does, to exactly the same bytes, on a team of
// workers: the calling thread and threads - 1 threads of its own, started by the
// constructor and stopped by the destructor. Every pass of the chosen kernel, and the
// colour matrix pass, is cut into horizontal strips of the frame shared by the workers;
// a pass starts when the previous one is finished over the whole frame. Nothing is
// allocated per frame.
//
// A frame of P pixels is shared by min(threads, 1 + P / minPixels) workers: frames below
// minPixels convert on the calling thread alone, where waking workers costs more than they
// gain, and larger frames take more of them. A worker that waits (for the end of a pass, or
// for the next frame) spins for up to 200 microseconds before it sleeps, when the team has no
// more threads than the machine has cores: a busy core for that long costs less than a wake.
//
// One conversion at a time: a call made while another runs waits for it. The records and
// tone tables stay unchanged during a call, as for ConvertRawFrame.
class ParallelConverter {
  public:
    // Measured with frames back to back on 15 cores, where waiting workers spin and never
    // sleep, splitting gains from 320 x 240 on (method 3 at 640 x 480: 0.240 ms on one
    // thread, 0.166 ms on two). A camera's frames come tens of milliseconds apart, so its
    // workers sleep between frames and every frame pays their wake (far more under Wine, at
    // every kernel wait a round trip to its server): small frames stay on the calling thread,
    // and each further kMinPixels of a frame adds one worker rather than all of them.
    static constexpr std::int64_t kMinPixels = 640 * 480;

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

// The parallel converter at 1, 2, 4 and 8 workers, beside OpenCV's cvtColor with the same
// thread counts and a memcpy of the output split over the same number of threads (the
// memory bound). Frames of 1280 x 1024 and 5472 x 3648 noise, 8-bit and 16-bit input
// (least significant byte first), G R / B G phase, 24-bit output, no flips: methods 1, 2,
// 3 and 8 without colour matrix, and method 1 with one ("colour": the colour pass is the
// difference to method 1). Small frames at 1 and 2 workers show where splitting starts
// to gain; frames 30 ms apart ("paced") what a camera's stream gains. Wall-clock times: run
// with the cores as quiet as possible.

#include <benchmark/benchmark.h>
#include <vobx/convert.h>
#include <vobx/parallel.h>

#include <barrier>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_frame.h"

#if VOBX_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace vobx::bench {
namespace {

struct Size {
    int width;
    int height;
};
constexpr Size kSizes[] = {{1280, 1024}, {5472, 3648}};
constexpr int kThreads[] = {1, 2, 4, 8};

std::string sizeName(Size s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height);
}

// Raw noise for the largest 16-bit frame; smaller and 8-bit frames read its start.
const std::uint8_t* largeFrame() {
    static const std::vector<std::uint8_t> frame = noise(2u * 5472u * 3648u, 43);
    return frame.data();
}

void finish(benchmark::State& state, Size size, std::size_t outBytes, const std::string& label) {
    const std::int64_t pixels = static_cast<std::int64_t>(size.width) * size.height;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(outBytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * pixels);
    state.SetLabel(label);
}

// gap: milliseconds the workers wait before each frame (not timed), as between a camera's
// frames, where they fall asleep; 0 for frames back to back.
void convert(benchmark::State& state, Size size, int pixelFormat, int method, int matrix,
             int threads, std::int64_t minPixels, int gap) {
    RawFrameFormat format{};
    format.width = size.width;
    format.height = size.height;
    format.firstPixelGreen = 1;
    format.pixelFormat = pixelFormat;
    ConversionSettings settings;
    settings.demosaicMethod = method;
    settings.correctionMatrix = matrix;
    const std::int16_t colour[12] = {3000, 900, 200, 0, -300, 4500, -100, 0, 600, -800, 4000, 0};
    std::copy(std::begin(colour), std::end(colour), settings.fixedBlock);
    const std::size_t outBytes =
        outputStride(size.width, 24) * static_cast<std::size_t>(size.height);
    std::vector<std::uint8_t> output(outBytes, 0);
    ParallelConverter converter(threads, minPixels);
    for (auto _ : state) {
        if (gap > 0) {
            state.PauseTiming();
            std::this_thread::sleep_for(std::chrono::milliseconds(gap));
            state.ResumeTiming();
        }
        if (!converter.Convert(output.data(), largeFrame(), 24, format, settings)) {
            state.SkipWithError("refused");
            break;
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    finish(state, size, outBytes,
           "method=" + std::to_string(method) + " input=" + (pixelFormat == 0 ? "8" : "16") +
               " matrix=" + std::to_string(matrix) + " threads=" + std::to_string(threads));
}

// A memcpy of one output frame shared by `threads` threads that wait at a barrier for
// each copy, as the converter's workers do.
class CopyTeam {
  public:
    explicit CopyTeam(int threads) : threads_(threads), start_(threads), end_(threads) {
        for (int k = 1; k < threads; ++k) {
            workers_.emplace_back([this, k] {
                for (;;) {
                    start_.arrive_and_wait();
                    if (stop_) {
                        return;
                    }
                    share(k);
                    end_.arrive_and_wait();
                }
            });
        }
    }
    ~CopyTeam() {
        stop_ = true;
        start_.arrive_and_wait();
        for (std::thread& t : workers_) {
            t.join();
        }
    }
    void copy(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
        dst_ = dst;
        src_ = src;
        n_ = n;
        start_.arrive_and_wait();
        share(0);
        end_.arrive_and_wait();
    }

  private:
    void share(int k) {
        const std::size_t from = n_ * static_cast<std::size_t>(k) / threads_;
        const std::size_t to = n_ * static_cast<std::size_t>(k + 1) / threads_;
        std::memcpy(dst_ + from, src_ + from, to - from);
    }

    int threads_;
    std::barrier<> start_;
    std::barrier<> end_;
    std::vector<std::thread> workers_;
    std::uint8_t* dst_ = nullptr;
    const std::uint8_t* src_ = nullptr;
    std::size_t n_ = 0;
    bool stop_ = false;
};

void copyOutput(benchmark::State& state, Size size, int depth, int threads) {
    const std::size_t outBytes =
        outputStride(size.width, depth) * static_cast<std::size_t>(size.height);
    const std::vector<std::uint8_t> source = noise(outBytes);
    std::vector<std::uint8_t> output(outBytes, 0);
    CopyTeam team(threads);
    for (auto _ : state) {
        team.copy(output.data(), source.data(), outBytes);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    finish(state, size, outBytes,
           "bound=memcpy depth=" + std::to_string(depth) + " threads=" + std::to_string(threads));
}

#if VOBX_BENCH_OPENCV
void opencv(benchmark::State& state, Size size, int inputType, int code, const char* method,
            int threads) {
    cv::setNumThreads(threads);
    const cv::Mat input(size.height, size.width, inputType,
                        const_cast<std::uint8_t*>(largeFrame()));
    cv::Mat output;
    cv::cvtColor(input, output, code);  // allocates the output once, outside the loop
    for (auto _ : state) {
        cv::cvtColor(input, output, code);
        benchmark::DoNotOptimize(output.data);
        benchmark::ClobberMemory();
    }
    cv::setNumThreads(1);
    finish(state, size, output.total() * output.elemSize(),
           std::string("peer=opencv method=") + method + " input=" +
               (inputType == CV_8UC1 ? "8" : "16") + " threads=" + std::to_string(threads));
}
#endif

const bool registered = [] {
    const auto add = [](const std::string& name, auto&&... args) {
        benchmark::RegisterBenchmark(name.c_str(), args...)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    for (const Size size : kSizes) {
        for (const int threads : kThreads) {
            const std::string tail = "/" + sizeName(size) + "/threads:" + std::to_string(threads);
            for (const int pixelFormat : {kPixel8, kPixel16LittleEndian}) {
                const std::string input = pixelFormat == kPixel8 ? "8" : "16";
                for (const int method : {1, 2, 3, 8}) {
                    add("parallel/method" + std::to_string(method) + "/" + input + tail, convert,
                        size, pixelFormat, method, 0, threads, ParallelConverter::kMinPixels, 0);
                }
                add("parallel/method1+colour/" + input + tail, convert, size, pixelFormat, 1, 1,
                    threads, ParallelConverter::kMinPixels, 0);
#if VOBX_BENCH_OPENCV
                const int type = pixelFormat == kPixel8 ? CV_8UC1 : CV_16UC1;
                add("opencv-mt/bilinear/" + input + tail, opencv, size, type, cv::COLOR_BayerGR2BGR,
                    "bilinear", threads);
                if (pixelFormat == kPixel8) {
                    add("opencv-mt/edge-aware/" + input + tail, opencv, size, type,
                        cv::COLOR_BayerGR2BGR_EA, "edge-aware", threads);
                }
#endif
            }
            add("bound-mt/memcpy/24" + tail, copyOutput, size, 24, threads);
        }
    }
    // Where splitting starts to gain: small frames, every frame split.
    for (const Size size :
         {Size{320, 240}, Size{640, 480}, Size{1280, 1024}, Size{1920, 1080}, Size{2592, 1944}}) {
        for (const int threads : {1, 2, 8}) {
            for (const int method : {1, 3}) {
                add("split/method" + std::to_string(method) + "/8/" + sizeName(size) +
                        "/threads:" + std::to_string(threads),
                    convert, size, kPixel8, method, 0, threads, std::int64_t{0}, 0);
            }
        }
    }
    // Frames 30 ms apart, as a camera sends them: the workers sleep between frames and each
    // frame pays their wake. Split as the converter splits by default.
    for (const Size size : {Size{640, 480}, Size{1024, 768}, Size{1280, 1024}, Size{2592, 1944}}) {
        for (const int threads : {1, 8}) {
            for (const int method : {1, 2, 3, 8}) {
                benchmark::RegisterBenchmark(
                    ("paced/method" + std::to_string(method) + "/8/" + sizeName(size) +
                     "/threads:" + std::to_string(threads))
                        .c_str(),
                    convert, size, kPixel8, method, 0, threads, ParallelConverter::kMinPixels, 30)
                    ->Unit(benchmark::kMicrosecond)
                    ->UseRealTime()
                    ->Iterations(60);
            }
        }
    }
    return true;
}();

}  // namespace
}  // namespace vobx::bench

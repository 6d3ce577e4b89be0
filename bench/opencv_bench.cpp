// OpenCV's Bayer conversions on the benchmark frame, single thread: the library a user
// would otherwise reach for. The G R / B G frame is OpenCV's "GR" order.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "bench/bench_frame.h"

namespace vobx::bench {
namespace {

struct Case {
    const char* name;
    int code;
    int inputType;  // CV_8UC1 or CV_16UC1
    int depth;      // bits per output pixel
    const char* method;
};

void convert(benchmark::State& state, Case c) {
    cv::setNumThreads(1);
    // The raw frame is only read; OpenCV takes a non-const pointer for any Mat header.
    const cv::Mat input(kHeight, kWidth, c.inputType, const_cast<std::uint8_t*>(rawFrame()));
    cv::Mat output;
    cv::cvtColor(input, output, c.code);  // allocates the output once, outside the loop
    for (auto _ : state) {
        cv::cvtColor(input, output, c.code);
        benchmark::DoNotOptimize(output.data);
        benchmark::ClobberMemory();
    }
    const std::size_t outBytes = output.total() * output.elemSize();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(outBytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kPixels));
    state.SetLabel(std::string("peer=opencv method=") + c.method + " input=" +
                   (c.inputType == CV_8UC1 ? "8" : "16") + " depth=" + std::to_string(c.depth));
}

const bool registered = [] {
    const Case cases[] = {
        {"opencv/BayerGR2BGR", cv::COLOR_BayerGR2BGR, CV_8UC1, 24, "bilinear"},
        {"opencv/BayerGR2BGRA", cv::COLOR_BayerGR2BGRA, CV_8UC1, 32, "bilinear"},
        {"opencv/BayerGR2BGR_EA", cv::COLOR_BayerGR2BGR_EA, CV_8UC1, 24, "edge-aware"},
        {"opencv/BayerGR2BGR_VNG", cv::COLOR_BayerGR2BGR_VNG, CV_8UC1, 24, "vng"},
        {"opencv/BayerGR2BGR/16bit", cv::COLOR_BayerGR2BGR, CV_16UC1, 48, "bilinear"},
        {"opencv/BayerGR2BGRA/16bit", cv::COLOR_BayerGR2BGRA, CV_16UC1, 64, "bilinear"},
    };
    for (const Case& c : cases) {
        benchmark::RegisterBenchmark(c.name, convert, c)->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
}  // namespace vobx::bench

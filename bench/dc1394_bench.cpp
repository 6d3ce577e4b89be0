// libdc1394's Bayer decoding on the benchmark frame (8-bit input, RGB 24-bit output).

#include <benchmark/benchmark.h>
#include <dc1394/conversions.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_frame.h"

namespace vobx::bench {
namespace {

// Times one decoding method. The output takes 3 bytes per pixel, 3 x 1,310,720 = 3,932,160 bytes,
// and is allocated before the loop so that only the decoding is measured.
void decode(benchmark::State& state, dc1394bayer_method_t method, const char* label) {
    const std::size_t outBytes = 3 * kPixels;
    std::vector<std::uint8_t> output(outBytes, 0);
    for (auto _ : state) {
        // Reads the first kPixels bytes of the shared frame. GRBG puts green first and red beside
        // it, the same order as the other Bayer cases.
        if (dc1394_bayer_decoding_8bit(rawFrame(), output.data(), kWidth, kHeight,
                                       DC1394_COLOR_FILTER_GRBG, method) != DC1394_SUCCESS) {
            state.SkipWithError("dc1394_bayer_decoding_8bit failed");
            // SkipWithError marks the run as failed but doesn't leave the loop; the break does.
            break;
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(outBytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kPixels));
    state.SetLabel(std::string("peer=dc1394 method=") + label + " input=8 depth=24");
}

const bool registered = [] {
    struct Case {
        const char* name;
        dc1394bayer_method_t method;
        const char* label;
    };
    const Case cases[] = {
        {"dc1394/BILINEAR", DC1394_BAYER_METHOD_BILINEAR, "bilinear"},
        {"dc1394/EDGESENSE", DC1394_BAYER_METHOD_EDGESENSE, "edge-sense"},
        {"dc1394/SIMPLE", DC1394_BAYER_METHOD_SIMPLE, "simple"},
        {"dc1394/HQLINEAR", DC1394_BAYER_METHOD_HQLINEAR, "hqlinear"},
    };
    for (const Case& c : cases) {
        // The method and label are copied into the registration, which outlives the local array;
        // the label pointer stays valid because it refers to a string literal.
        benchmark::RegisterBenchmark(c.name, decode, c.method, c.label)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
}  // namespace vobx::bench

// One case per named kernel at 1280 x 1024, with and without tone table, reporting
// bytes of output and pixels per second. Fill passes work in place on the output
// buffer. Each case carries a label (method, input, depth, road) that the comparison
// script reads to pick the peer and the memory bound of the same output.

#include <benchmark/benchmark.h>
#include <vobx/records.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_frame.h"
#include "conversion/kernel_table.h"

namespace vobx::bench {
namespace {

const char* inputName(InputKind input) {
    switch (input) {
        case InputKind::k8:
            return "8";
        case InputKind::k16:
            return "16";
        case InputKind::kPacked:
            return "packed";
        case InputKind::kBuffer:
            return "buffer";
    }
    return "?";
}

const char* roadName(Road road) {
    switch (road) {
        case Road::kSinglePass:
            return "single";
        case Road::kFields:
            return "fields";
        case Road::kDirect:
            return "direct";
        case Road::kTwoPass:
            return "twopass";
        case Road::kThreePass:
            return "threepass";
        case Road::kPlacement:
            return "placement";
        case Road::kFill:
            return "fill";
        case Road::kFlip:
            return "flip";
    }
    return "?";
}

void runKernel(benchmark::State& state, const KernelInfo* k, bool withTable) {
    static const std::vector<std::uint8_t> table8 = noise(256, 7);
    static const std::vector<std::uint16_t> table16(65536, 0x1234);
    const std::size_t outBytes = outputStride(kWidth, k->depth) * kHeight;
    std::vector<std::uint8_t> output(outBytes, 0);
    KernelCall call;
    call.out = output.data();
    call.in = rawFrame();
    call.width = kWidth;
    call.height = kHeight;
    call.firstPixelGreen = 1;  // G R / B G, the peers' GR order
    if (withTable) {
        call.table8 = table8.data();
        call.table16 = table16.data();
    }
    for (auto _ : state) {
        k->run(call);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(outBytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kPixels));
    state.SetLabel("method=" + std::to_string(k->method) + " input=" + inputName(k->input) +
                   " depth=" + std::to_string(k->depth) + " road=" + roadName(k->road) +
                   " table=" + (withTable ? "1" : "0"));
}

const bool registered = [] {
    for (const KernelInfo& k : kernelTable()) {
        const std::string name(k.name);
        benchmark::RegisterBenchmark(name.c_str(), runKernel, &k, false)
            ->Unit(benchmark::kMillisecond);
        if (k.input != InputKind::kBuffer) {
            benchmark::RegisterBenchmark((name + "/table").c_str(), runKernel, &k, true)
                ->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

}  // namespace
}  // namespace vobx::bench

BENCHMARK_MAIN();

// One case per named kernel at 1280 x 1024, reporting bytes of output per second. Fill
// and flip passes run on a buffer that the matching placement filled once.

#include <benchmark/benchmark.h>
#include <vobx/records.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "conversion/kernel_table.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;

std::vector<std::uint8_t> noise(std::size_t n) {
    std::mt19937 rng(42);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) {
        b = static_cast<std::uint8_t>(rng());
    }
    return v;
}

void runKernel(benchmark::State& state, const vobx::KernelInfo* k, bool withTable) {
    static const std::vector<std::uint8_t> input = noise(2u * kWidth * kHeight);
    static const std::vector<std::uint8_t> table8 = noise(256);
    static const std::vector<std::uint16_t> table16(65536, 0x1234);
    const std::size_t outBytes = vobx::outputStride(kWidth, k->depth) * kHeight;
    std::vector<std::uint8_t> output(outBytes, 0);
    vobx::KernelCall call;
    call.out = output.data();
    call.in = input.data();
    call.width = kWidth;
    call.height = kHeight;
    call.firstPixelGreen = 1;  // "GRBG"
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
}

const bool registered = [] {
    for (const vobx::KernelInfo& k : vobx::kernelTable()) {
        const std::string name(k.name);
        benchmark::RegisterBenchmark(name.c_str(), runKernel, &k, false)
            ->Unit(benchmark::kMillisecond);
        if (k.input != vobx::InputKind::kBuffer) {
            benchmark::RegisterBenchmark((name + "/table").c_str(), runKernel, &k, true)
                ->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();

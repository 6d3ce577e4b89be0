// Memory bounds for the conversion cases: a memcpy of one output frame (reads and
// writes the output size), and a loop that reads the raw frame once and writes every
// output byte once, the least traffic a single-pass kernel can have.

#include <benchmark/benchmark.h>
#include <vobx/records.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_frame.h"

namespace vobx::bench {
namespace {

void finish(benchmark::State& state, std::size_t outBytes, const std::string& label) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(outBytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kPixels));
    state.SetLabel(label);
}

void copyOutput(benchmark::State& state, int depth) {
    const std::size_t outBytes = outputStride(kWidth, depth) * kHeight;
    const std::vector<std::uint8_t> source = noise(outBytes);
    std::vector<std::uint8_t> output(outBytes, 0);
    for (auto _ : state) {
        std::memcpy(output.data(), source.data(), outBytes);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    finish(state, outBytes, "bound=memcpy depth=" + std::to_string(depth));
}

// Each output row is filled with copies of its input row: the input row comes from
// memory once, the repeats from the first-level cache.
void readWrite(benchmark::State& state, int inputBytes, int depth) {
    const std::size_t stride = outputStride(kWidth, depth);
    const std::size_t rowBytes = static_cast<std::size_t>(kWidth) * (depth / 8);
    const std::size_t inRow = static_cast<std::size_t>(kWidth) * inputBytes;
    const std::uint8_t* input = rawFrame();
    std::vector<std::uint8_t> output(stride * kHeight, 0);
    for (auto _ : state) {
        for (int r = 0; r < kHeight; ++r) {
            const std::uint8_t* src = input + static_cast<std::size_t>(r) * inRow;
            std::uint8_t* dst = output.data() + static_cast<std::size_t>(r) * stride;
            for (std::size_t done = 0; done < rowBytes;) {
                const std::size_t n = std::min(inRow, rowBytes - done);
                std::memcpy(dst + done, src, n);
                done += n;
            }
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    finish(state, output.size(),
           "bound=readwrite input=" + std::to_string(8 * inputBytes) +
               " depth=" + std::to_string(depth));
}

const bool registered = [] {
    for (const int depth : {8, 24, 32, 48}) {
        benchmark::RegisterBenchmark(("bound/memcpy/" + std::to_string(depth)).c_str(), copyOutput,
                                     depth)
            ->Unit(benchmark::kMillisecond);
    }
    struct ReadWrite {
        int inputBytes;
        int depth;
    };
    for (const ReadWrite rw : {ReadWrite{1, 24}, {1, 32}, {2, 24}, {2, 32}, {2, 48}}) {
        const std::string name = "bound/readwrite/" + std::to_string(8 * rw.inputBytes) + "to" +
                                 std::to_string(rw.depth);
        benchmark::RegisterBenchmark(name.c_str(), readWrite, rw.inputBytes, rw.depth)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
}  // namespace vobx::bench

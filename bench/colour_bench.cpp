// The colour matrix pass over a 1280 x 1024 frame for every compiled form, beside an
// in-place pass that only reads and writes every byte of the same frame (its memory
// bound), and the tone table builds.

#include <benchmark/benchmark.h>
#include <vobx/colour.h>
#include <vobx/tone.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_frame.h"
#include "colour/colour_pass.h"

namespace vobx::bench {
namespace {

using colour::Layout;
using detail::simd::Isa;

// Bits per output pixel, used for strides, case names and labels alike. The last arm stands for
// k48, so a layout added to the enum needs its own arm here or it would be sized as 48 bits.
int depthOf(Layout layout) {
    return layout == Layout::k24 ? 24 : layout == Layout::k32 ? 32 : 48;
}

// A daylight-like matrix with some saturation, hue and gain: coefficients of both signs,
// results mostly inside the scale.
FixedMatrix benchMatrix() {
    ConversionSettings s;
    // Index 14 composes from the identity, so the empty slot table passed below is never
    // consulted. An index of 0 or -1 would return before fixedMatrix is written.
    s.correctionMatrix = 14;
    s.satU = 1.3;
    s.satV = 1.2;
    s.hue = 8;
    s.gain = 1.05;
    ComposeColorMatrix(s, {});
    FixedMatrix m;
    std::copy_n(s.fixedMatrix, 12, m.begin());
    return m;
}

// Call it after the timing loop, when iterations() holds the full count. Both rates are totals:
// one frame's bytes or pixels times the iterations.
void finish(benchmark::State& state, std::size_t bytes, const std::string& label) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kPixels));
    state.SetLabel(label);
}

void colourPass(benchmark::State& state, Layout layout, Isa isa) {
    const int depth = depthOf(layout);
    const std::size_t stride = outputStride(kWidth, depth);
    // Filled once, outside the timing. The pass works in place and nothing restores the noise, so
    // each iteration after the first transforms the previous result.
    std::vector<std::uint8_t> frame = noise(stride * kHeight, 7);
    const FixedMatrix m = benchMatrix();
    for (auto _ : state) {
        colour::applyColorMatrix(layout, isa, m.data(), frame.data(), kWidth, kHeight, stride);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    finish(state, frame.size(),
           "pass=colour depth=" + std::to_string(depth) + " form=" + detail::simd::isaName(isa));
}

// Reads and writes every pixel byte of the frame in place, as the pass does, with the
// least possible work on it.
void inPlaceBound(benchmark::State& state, int depth) {
    const std::size_t stride = outputStride(kWidth, depth);
    // Pixel bytes only, 1280 x 3 = 3840 for 24 bits; any padding up to the stride is left
    // untouched.
    const std::size_t rowBytes = static_cast<std::size_t>(kWidth) * (depth / 8);
    std::vector<std::uint8_t> frame = noise(stride * kHeight, 7);
    for (auto _ : state) {
        for (int r = 0; r < kHeight; ++r) {
            std::uint8_t* row = frame.data() + static_cast<std::size_t>(r) * stride;
            for (std::size_t i = 0; i < rowBytes; ++i) {
                // The new value depends on the old one, so neither the load nor the store can be
                // dropped. The sum is an int and the cast wraps it: 255 becomes 0.
                row[i] = static_cast<std::uint8_t>(row[i] + 1);
            }
        }
        // Exposes the buffer and makes its writes observable, so the compiler can't discard or
        // merge the increments of successive iterations.
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    finish(state, frame.size(), "bound=inplace depth=" + std::to_string(depth));
}

void toneBuild8(benchmark::State& state) {
    ToneTable t{};
    t.gamma = 200;
    t.contrast = 150;
    t.brightness = 300;
    for (auto _ : state) {
        BuildToneTable8(t);
        benchmark::DoNotOptimize(t.table);
        benchmark::ClobberMemory();
    }
    // Items are the 256 table entries here, not pixels as in the frame cases.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 256);
}

void toneBuild16(benchmark::State& state, std::int32_t size) {
    ToneTable t{};
    t.gamma = 200;
    t.contrast = 150;
    t.brightness = 300;
    for (int i = 0; i < 256; ++i) {
        // A falling ramp, 0 to 255 and 255 to 0, gives the 16-bit build a defined 8-bit table
        // without running BuildToneTable8 first.
        t.table[i] = static_cast<std::uint8_t>(255 - i);
    }
    std::vector<std::uint16_t> table(kToneTable16Entries);
    for (auto _ : state) {
        BuildToneTable16(table.data(), t, size, true);
        benchmark::DoNotOptimize(table.data());
        benchmark::ClobberMemory();
    }
    // The count is the same whatever size is passed, so the rates of the two 16-bit cases compare
    // directly.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kToneTable16Entries));
}

// The initialiser is run for its side effect: it registers the cases during static initialisation,
// before main runs them. The bool only gives it something to initialise.
const bool registered = [] {
    for (const Layout layout : {Layout::k24, Layout::k32, Layout::k48}) {
        const std::string depth = std::to_string(depthOf(layout));
        for (const Isa isa : detail::simd::availableIsas()) {
            benchmark::RegisterBenchmark(
                ("ApplyColorMatrix" + depth + "/" + detail::simd::isaName(isa)).c_str(), colourPass,
                layout, isa)
                ->Unit(benchmark::kMillisecond);
        }
        // Once per depth, outside the loop over forms, because the bound doesn't depend on the
        // instruction set.
        benchmark::RegisterBenchmark(("bound/inplace/" + depth).c_str(), inPlaceBound,
                                     depthOf(layout))
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BuildToneTable8", toneBuild8)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BuildToneTable16/parameters", toneBuild16, 268)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BuildToneTable16/interpolated", toneBuild16, 256)
        ->Unit(benchmark::kMicrosecond);
    return true;
}();

}  // namespace
}  // namespace vobx::bench

// One case per named kernel at 1280 x 1024, with and without tone table, reporting
// bytes of output and pixels per second, and one per compiled form of the kernels that
// have SIMD forms ("Fast8To24/plain", "/sse2", "/avx2"). Fill passes work in place on
// the output buffer. Each case carries a label (method, input, depth, road) that the
// comparison script reads to pick the peer and the memory bound of the same output.

#include <benchmark/benchmark.h>
#include <vobx/records.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_frame.h"
#include "conversion/detail/simd.h"
#include "conversion/fast.h"
#include "conversion/grey.h"
#include "conversion/kernel_table.h"
#include "conversion/placement.h"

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

// Runs the named kernel, or the given form of it when form is set.
void runKernel(benchmark::State& state, const KernelInfo* k, bool withTable,
               const detail::KernelForm* form, detail::simd::Isa isa) {
    static const std::vector<std::uint8_t> table8 = noise(256, 7);
    static const std::vector<std::uint16_t> table16 = [] {
        const std::vector<std::uint8_t> bytes = noise(2 * 65536, 8);
        std::vector<std::uint16_t> words(65536);
        for (std::size_t i = 0; i < words.size(); ++i) {
            words[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        }
        return words;
    }();
    const std::size_t outBytes = outputStride(kWidth, k->depth) * kHeight;
    // Fill and flip passes work on what the buffer holds: give them a noisy frame, since
    // their gradient tests and clamps cost differently on flat data.
    std::vector<std::uint8_t> output = k->input == InputKind::kBuffer
                                           ? noise(outBytes, 9)
                                           : std::vector<std::uint8_t>(outBytes, 0);
    KernelCall call;
    call.out = output.data();
    call.in = rawFrame();
    call.width = kWidth;
    call.height = kHeight;
    call.firstPixelGreen = 1;  // G R / B G, the peers' GR order
    if (k->road == Road::kFlip) {
        call.flipX = 1;  // a half turn: both flags of the flip pass
        call.flipV = 1;
    }
    if (withTable) {
        call.table8 = table8.data();
        call.table16 = table16.data();
    }
    for (auto _ : state) {
        if (form) {
            form->run(isa, call);
        } else {
            k->run(call);
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(outBytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kPixels));
    state.SetLabel("method=" + std::to_string(k->method) + " input=" + inputName(k->input) +
                   " depth=" + std::to_string(k->depth) + " road=" + roadName(k->road) +
                   " table=" + (withTable ? "1" : "0") +
                   (form ? std::string(" form=") + detail::simd::isaName(isa) : ""));
}

const bool registered = [] {
    for (const KernelInfo& k : kernelTable()) {
        const std::string name(k.name);
        benchmark::RegisterBenchmark(name.c_str(), runKernel, &k, false, nullptr,
                                     detail::simd::Isa::kPlain)
            ->Unit(benchmark::kMillisecond);
        if (k.input != InputKind::kBuffer) {
            benchmark::RegisterBenchmark((name + "/table").c_str(), runKernel, &k, true, nullptr,
                                         detail::simd::Isa::kPlain)
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const auto forms : {detail::placementForms(), detail::greyForms(), detail::fastForms()}) {
        for (const detail::KernelForm& form : forms) {
            const KernelInfo* k = findKernel(form.name);
            for (const detail::simd::Isa isa : detail::simd::availableIsas()) {
                const std::string name = std::string(form.name) + "/" + detail::simd::isaName(isa);
                benchmark::RegisterBenchmark(name.c_str(), runKernel, k, false, &form, isa)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    return true;
}();

}  // namespace
}  // namespace vobx::bench

BENCHMARK_MAIN();

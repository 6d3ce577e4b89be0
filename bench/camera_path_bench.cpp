// The path a camera's frame takes: ConvertRawFrame with and without correction matrix 14,
// G R / B G phase, no flips. One thread at 1280 x 1024 ("camera/"), to read beside
// opencv/BayerGR2BGR, opencv/BayerGR2BGRA and bound/memcpy/24 of the same run; eight workers
// at 5472 x 3648 ("camera-mt/"), where the matrix cases are read against the same method
// without it; method 3 also on one thread at that size ("camera-large/"); method 1 also from
// 12-bit packed input, which takes the two-pass road. "camera-bands/" times the
// matrix cases with other heights of the bands in which the colour pass follows the last pass (the
// whole frame or share in one band: the colour pass after the kernel). Wall-clock times: run with
// the cores as quiet as possible, repetitions interleaved. Methods 1 and 2 from 8-bit input
// also run through a tone table ("+tone").

#include <benchmark/benchmark.h>
#include <vobx/colour.h>
#include <vobx/convert.h>
#include <vobx/parallel.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_frame.h"
#include "conversion/detail/strips.h"

namespace vobx::bench {
namespace {

// A band height that holds every row of a frame or share.
constexpr std::size_t kWholeFrame = std::size_t{1} << 40;

struct Case {
    int width;
    int height;
    int pixelFormat;
    int method;
    int matrix;  // 0 or 14
    int depth;
    int threads;
    std::size_t bandBytes = 0;  // 0: the default
    bool tone = false;          // through a 256-byte tone table
};

std::string nameOf(const char* group, const Case& c) {
    return std::string(group) + "/method" + std::to_string(c.method) + (c.matrix ? "+matrix" : "") +
           (c.tone ? "+tone" : "") + "/" +
           (c.pixelFormat == kPixel8          ? "8"
            : c.pixelFormat == kPixel12Packed ? "12packed"
                                              : "16") +
           "to" + std::to_string(c.depth) + "/" + std::to_string(c.width) + "x" +
           std::to_string(c.height) + "/threads:" + std::to_string(c.threads);
}

// Raw noise for the largest 16-bit frame; smaller and 8-bit frames read its start.
const std::uint8_t* largeFrame() {
    static const std::vector<std::uint8_t> frame = noise(2u * 5472u * 3648u, 44);
    return frame.data();
}

void convert(benchmark::State& state, Case c) {
    RawFrameFormat format{};
    format.width = c.width;
    format.height = c.height;
    format.firstPixelGreen = 1;
    format.pixelFormat = c.pixelFormat;
    ConversionSettings settings;
    settings.demosaicMethod = c.method;
    settings.correctionMatrix = c.matrix;
    RebuildColorMatrix(settings, CorrectionMatrixTable{});
    ToneTable tone{};
    if (c.tone) {
        for (int v = 0; v < 256; ++v) {
            tone.table[v] = static_cast<std::uint8_t>(255 - v);
        }
        settings.toneTable8 = &tone;
        settings.toneTableSize = 256;
    }
    const std::size_t outBytes =
        outputStride(c.width, c.depth) * static_cast<std::size_t>(c.height);
    std::vector<std::uint8_t> output(outBytes, 0);
    ParallelConverter converter(c.threads);
    detail::setBandBytes(c.bandBytes);
    const std::uint8_t* input =
        c.width == kWidth && c.height == kHeight ? rawFrame() : largeFrame();
    for (auto _ : state) {
        if (!converter.Convert(output.data(), input, c.depth, format, settings)) {
            state.SkipWithError("refused");
            break;
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    detail::setBandBytes(0);
    const std::int64_t pixels = static_cast<std::int64_t>(c.width) * c.height;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(outBytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * pixels);
    state.SetLabel("method=" + std::to_string(c.method) + " matrix=" + std::to_string(c.matrix) +
                   " depth=" + std::to_string(c.depth));
}

const bool registered = [] {
    const auto add = [](const char* group, const Case& c) {
        const std::string band = c.bandBytes == 0 ? ""
                                 : c.bandBytes == kWholeFrame
                                     ? "/band:frame"
                                     : "/band:" + std::to_string(c.bandBytes / 1024) + "k";
        benchmark::RegisterBenchmark((nameOf(group, c) + band).c_str(), convert, c)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    for (const int matrix : {0, 14}) {
        for (const int pixelFormat : {kPixel8, kPixel16LittleEndian}) {
            add("camera", {kWidth, kHeight, pixelFormat, 1, matrix, 24, 1});
            add("camera", {kWidth, kHeight, pixelFormat, 1, matrix, 32, 1});
            add("camera", {kWidth, kHeight, pixelFormat, 2, matrix, 24, 1});
            add("camera", {kWidth, kHeight, pixelFormat, 2, matrix, 32, 1});
            add("camera", {kWidth, kHeight, pixelFormat, 3, matrix, 24, 1});
            if (pixelFormat == kPixel8) {
                for (const int method : {1, 2}) {
                    add("camera", {kWidth, kHeight, pixelFormat, method, matrix, 24, 1, 0, true});
                    add("camera", {kWidth, kHeight, pixelFormat, method, matrix, 32, 1, 0, true});
                }
            }
            for (const int method : {1, 2, 3}) {
                add("camera-mt", {5472, 3648, pixelFormat, method, matrix, 24, 8});
            }
            add("camera-large", {5472, 3648, pixelFormat, 3, matrix, 24, 1});
        }
        // 12-bit packed input takes the two-pass road.
        add("camera", {kWidth, kHeight, kPixel12Packed, 1, matrix, 24, 1});
        add("camera", {kWidth, kHeight, kPixel12Packed, 1, matrix, 32, 1});
    }
    for (const std::size_t band :
         {std::size_t{32} << 10, std::size_t{64} << 10, std::size_t{128} << 10,
          std::size_t{256} << 10, std::size_t{512} << 10, std::size_t{1024} << 10, kWholeFrame}) {
        add("camera-bands", {kWidth, kHeight, kPixel8, 2, 14, 32, 1, band});
        add("camera-bands", {kWidth, kHeight, kPixel8, 3, 14, 24, 1, band});
        add("camera-bands", {1920, 1080, kPixel8, 2, 14, 32, 1, band});
        for (const int threads : {1, 8}) {
            add("camera-bands", {5472, 3648, kPixel8, 1, 14, 24, threads, band});
            add("camera-bands", {5472, 3648, kPixel8, 2, 14, 24, threads, band});
        }
    }
    return true;
}();

}  // namespace
}  // namespace vobx::bench

// Fuzz target for the parallel converter: small frames of every format, method, depth,
// flip and tone setting, split among two to five workers (a minimum of 0 pixels splits
// every frame), must convert to exactly the bytes of ConvertRawFrame, with its result.
// The strips of every pass then meet at odd rows, short frames and fields.

#include <vobx/parallel.h>
#include <vobx/vobx.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kHeader = 12;
constexpr std::array<int, 8> kMethods{0, 1, 2, 3, 8, 9, 4, -1};
constexpr std::array<int, 4> kDepths{8, 24, 32, 48};

// One team per thread count, started once: threads are costly to start per input.
vobx::ParallelConverter& team(int threads) {
    static std::array<std::unique_ptr<vobx::ParallelConverter>, 6> teams;
    auto& t = teams[static_cast<std::size_t>(threads)];
    if (!t) {
        t = std::make_unique<vobx::ParallelConverter>(threads, 0);
    }
    return *t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vobx;
    if (size < kHeader) {
        return 0;
    }
    RawFrameFormat format{};
    format.width = data[0] % 80 + 1;
    format.height = data[1] % 48 + 1;
    format.pixelFormat = data[2] & 3;
    format.firstRowBlue = (data[2] >> 2) & 1;
    format.firstPixelGreen = (data[2] >> 3) & 1;
    format.monochrome = (data[2] >> 4) & 1;
    format.interlaced = (data[2] >> 5) & 1;
    format.complementaryMosaic = (data[2] >> 6) & 1;
    format.bottomUp = data[2] >> 7;
    const int depth = kDepths[data[3] & 3];
    const int threads = (data[3] >> 2) % 4 + 2;
    ConversionSettings settings;
    settings.demosaicMethod = kMethods[data[4] & 7];
    settings.flipX = (data[4] >> 3) & 1;
    settings.flipY = (data[4] >> 4) & 1;
    settings.correctionMatrix = data[5] % 17;
    // The matrix as the conversion finds it: any signed 4.12 block, made of the input.
    for (std::size_t i = 0; i < 12; ++i) {
        settings.fixedBlock[i] = static_cast<std::int16_t>(
            (data[6 + i % 6] << 8 | data[(7 + i) % kHeader]) - (i % 5 == 0 ? 0 : 0x8000));
    }
    settings.matrixDirty = 0;
    static ToneTable table8;
    static std::array<std::uint16_t, 65536> table16;
    if (data[4] & 0x20) {
        for (std::size_t i = 0; i < 256; ++i) {
            table8.table[i] = static_cast<std::uint8_t>(i * (data[6] | 1) + data[7]);
        }
        for (std::size_t i = 0; i < table16.size(); ++i) {
            table16[i] = static_cast<std::uint16_t>(i * (data[8] | 1) + data[9] * 257);
        }
        settings.toneTable8 = &table8;
        settings.toneTable16 = table16.data();
        settings.toneTableSize = data[4] & 0x40 ? 268 : 256;
    }

    // The samples, as many as the frame takes, repeated from the input's tail.
    const std::size_t rowBytes = format.pixelFormat == 0 ? static_cast<std::size_t>(format.width)
                                 : format.pixelFormat == 3
                                     ? 3 * ((static_cast<std::size_t>(format.width) + 1) / 2)
                                     : 2 * static_cast<std::size_t>(format.width);
    std::vector<std::uint8_t> input(rowBytes * static_cast<std::size_t>(format.height));
    const std::size_t tail = size - kHeader;
    for (std::size_t i = 0; i < input.size(); ++i) {
        input[i] = tail ? data[kHeader + i % tail] : static_cast<std::uint8_t>(i);
    }
    const std::size_t outBytes =
        outputStride(format.width, depth) * static_cast<std::size_t>(format.height);
    std::vector<std::uint8_t> expected(outBytes, 0xA5);
    std::vector<std::uint8_t> split(outBytes, 0xA5);
    const int one = ConvertRawFrame(expected.data(), input.data(), depth, format, settings);
    const int many = team(threads).Convert(split.data(), input.data(), depth, format, settings);
    if (one != many || std::memcmp(expected.data(), split.data(), outBytes) != 0) {
        __builtin_trap();  // the workers must give the bytes of one thread
    }
    return 0;
}

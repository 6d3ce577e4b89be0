// The colour matrix pass in its plain form: the reference for the SIMD row bodies, and
// what finishes every row after them.
//
// Fourth column in the 24- and 48-bit passes: these layouts have no fourth lane, and
// column 3 contributes 0 there (every matrix the settings build has 0 in it anyway). In
// the 32-bit pass the fourth lane is the pixel's own fourth byte.

#include "colour/colour_pass.h"

#include <vobx/colour.h>

#include <cstdint>

namespace vobx::colour {
namespace {

using detail::simd::Isa;

// Upper 12 bits of each word times k, floor(sum / 256), saturated to a word.
std::uint16_t channel16(std::int32_t sum) {
    // The shift rounds negative sums down, so -1 gives -1 and clamps to 0. With a coefficient of
    // 4096, a word of 65535 enters as 4095 and leaves as 4095 * 4096 >> 8 = 65520: the low four
    // bits are lost even then.
    const std::int32_t v = sum >> 8;
    return static_cast<std::uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v);
}

// Works in place on pixels from up to, but not including, to; equal bounds leave the row
// untouched.
template <Layout kLayout>
void plainPixels(const std::int16_t* k, std::uint8_t* row, int from, int to) {
    for (int x = from; x < to; ++x) {
        if constexpr (kLayout == Layout::k48) {
            std::uint8_t* p = row + 6 * x;
            // Words are built from bytes, low byte first, so the row needs no alignment. All three
            // inputs are read before the loop below overwrites them. At 12 bits each, three
            // products with 16-bit coefficients fit easily in 32 bits.
            const std::int32_t b = (p[0] | (p[1] << 8)) >> 4;
            const std::int32_t g = (p[2] | (p[3] << 8)) >> 4;
            const std::int32_t r = (p[4] | (p[5] << 8)) >> 4;
            for (int c = 0; c < 3; ++c) {
                const std::int16_t* kr = k + 4 * c;
                const std::uint16_t v = channel16(b * kr[0] + g * kr[1] + r * kr[2]);
                p[2 * c] = static_cast<std::uint8_t>(v);
                p[2 * c + 1] = static_cast<std::uint8_t>(v >> 8);
            }
        } else {
            constexpr int kBytes = kLayout == Layout::k32 ? 4 : 3;
            std::uint8_t* p = row + kBytes * x;
            const int fourth = kLayout == Layout::k32 ? p[kBytes - 1] : 0;
            // Results wait here until all three are ready; writing blue straight to p[0] would
            // feed the new blue into the green and red sums.
            std::uint8_t out[3];
            for (int c = 0; c < 3; ++c) {
                out[c] = matrixChannel8(k, c, p[0], p[1], p[2], fourth);
            }
            p[0] = out[0];
            p[1] = out[1];
            p[2] = out[2];
            if constexpr (kLayout == Layout::k32) {
                // The fourth byte takes the new green, as in the (b, g, r, g) output of the SIMD
                // bodies. Its old value has already gone into the sums through fourth.
                p[3] = out[1];
            }
        }
    }
}

using RowBody = int (*)(const std::int16_t*, std::uint8_t*, int);

// A null result means there is no SIMD body, and run then does whole rows in the plain form.
RowBody rowBody(Layout layout, Isa isa) {
#if VOBX_SIMD_X86
    // Each table is indexed by the value of Layout, so its order must follow the enumerators.
    constexpr RowBody kSse2[] = {colourRow24Sse2, colourRow32Sse2, colourRow48Sse2};
    constexpr RowBody kAvx2[] = {colourRow24Avx2, colourRow32Avx2, colourRow48Avx2};
    constexpr RowBody kAvx512[] = {colourRow24Avx512, colourRow32Avx512, colourRow48Avx512};
    const int i = static_cast<int>(layout);
    switch (isa) {
        case Isa::kSse2:
            return kSse2[i];
        case Isa::kAvx2:
            return kAvx2[i];
        case Isa::kAvx512:
            return kAvx512[i];
        case Isa::kPlain:
            break;
    }
#else
    (void)layout;
    (void)isa;
#endif
    return nullptr;
}

template <Layout kLayout>
void run(RowBody body, const std::int16_t* matrix, std::uint8_t* buffer, int width, int height,
         std::size_t stride) {
    for (int y = 0; y < height; ++y) {
        // Stride counts bytes; widening y first keeps the product from overflowing int.
        std::uint8_t* row = buffer + static_cast<std::size_t>(y) * stride;
        // The body reports how many pixels it finished, and the plain form continues from there.
        // For 21 pixels of 24 bits, SSE2 returns 20, AVX2 returns 16 and AVX-512 returns 21.
        const int done = body ? body(matrix, row, width) : 0;
        plainPixels<kLayout>(matrix, row, done, width);
    }
}

}  // namespace

void applyColorMatrix(Layout layout, Isa isa, const std::int16_t* matrix, std::uint8_t* buffer,
                      int width, int height, std::size_t stride) {
    // The caller's isa is used as given, with no check that the CPU supports it.
    const RowBody body = rowBody(layout, isa);
    switch (layout) {
        case Layout::k24:
            return run<Layout::k24>(body, matrix, buffer, width, height, stride);
        case Layout::k32:
            return run<Layout::k32>(body, matrix, buffer, width, height, stride);
        case Layout::k48:
            return run<Layout::k48>(body, matrix, buffer, width, height, stride);
    }
}

}  // namespace vobx::colour

namespace vobx {

void ApplyColorMatrix24(const std::int16_t* matrix, std::uint8_t* buffer, int width, int height,
                        std::size_t stride) {
    colour::applyColorMatrix(colour::Layout::k24, detail::simd::bestIsa(), matrix, buffer, width,
                             height, stride);
}

void ApplyColorMatrix32(const std::int16_t* matrix, std::uint8_t* buffer, int width, int height,
                        std::size_t stride) {
    colour::applyColorMatrix(colour::Layout::k32, detail::simd::bestIsa(), matrix, buffer, width,
                             height, stride);
}

// Stride is in bytes here too, although the channels are words: a row's pixels take 6 * width
// bytes.
void ApplyColorMatrix48(const std::int16_t* matrix, std::uint8_t* buffer, int width, int height,
                        std::size_t stride) {
    colour::applyColorMatrix(colour::Layout::k48, detail::simd::bestIsa(), matrix, buffer, width,
                             height, stride);
}

}  // namespace vobx

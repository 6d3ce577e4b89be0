#pragma once

// Runs every form of a kernel whose writers apply the colour matrix against the plain form
// of the kernel of the same name followed by the plain colour pass: on random frames of every
// even width from 2 to 70 (rows shorter than a block, whole and partial blocks, the overlap
// at the row end), rows of two and three of the widest blocks and a camera-size row, a few
// heights, the four phases, both flips, with and without tone table (where the forms take one)
// and both byte orders where the kernel takes them, each with another matrix: random ones over
// the whole coefficient range, coefficients at -32768 and 32767, and matrices whose sums go
// negative or past 255 for most pixels. The forms run on copies of the input and the output
// that end where an inaccessible page begins.

#include <cstdint>
#include <random>
#include <span>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <vobx/records.h>

#include "colour/colour_pass.h"
#include "conversion/detail/kernel_form.h"
#include "conversion/detail/simd.h"
#include "conversion/kernel_table.h"
#include "tests/support/page_end_bytes.h"
#include "tests/support/random_frame.h"
#include "tests/support/reference.h"

namespace vobx::test {

using Matrix = std::vector<std::int16_t>;

// Fixed matrices at the edges of the arithmetic, then random ones.
inline std::vector<Matrix> testMatrices() {
    std::vector<Matrix> m = {
        {-32768, -32768, -32768, 0, 32767, 32767, 32767, 0, -32768, 32767, -32768, 0},
        {32767, -32768, 32767, 0, -32768, 32767, -32768, 0, 32767, 32767, -32768, 0},
        {-4096, 0, 0, 0, 0, -1, 0, 0, 0, 0, -32768, 0},        // every sum below 0
        {16384, 0, 0, 0, 8192, 8192, 0, 0, 0, 4097, 4097, 0},  // most sums past 255
        {4096, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 4096, 0},
        {-1, 1, -1, 0, 4095, 1, 0, 0, 1, 4095, -4096, 0},  // floors just around 0
        // Column 3 alone and at its extremes: the fourth byte of a 32-bit pixel counts.
        {0, 0, 0, 32767, 0, 0, 0, -32768, 4096, 0, 0, 4096},
    };
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> coefficient(-32768, 32767);
    for (int i = 0; i < 10; ++i) {
        Matrix k(12);
        for (auto& v : k) {
            v = static_cast<std::int16_t>(coefficient(rng));
        }
        // Column 3 is random too: the 24-bit layout has no fourth lane, the 32-bit one reads
        // the buffer's fourth bytes.
        m.push_back(k);
    }
    return m;
}

// Whether the forms take calls with a tone table, or only calls without one.
enum class Tables { kWithout, kAlso };

inline void expectMatrixFormEqualsKernelThenPass(const detail::KernelForm& form,
                                                 std::span<const detail::KernelForm> plainForms,
                                                 Tables tables = Tables::kWithout) {
    using detail::simd::Isa;
    const KernelInfo* k = findKernel(form.name);
    ASSERT_NE(k, nullptr) << form.name;
    ASSERT_TRUE(k->depth == 24 || k->depth == 32) << form.name;
    const colour::Layout layout = k->depth == 24 ? colour::Layout::k24 : colour::Layout::k32;
    const detail::KernelForm* plainForm = nullptr;
    for (const detail::KernelForm& f : plainForms) {
        if (f.name == form.name) {
            plainForm = &f;
        }
    }
    ASSERT_NE(plainForm, nullptr) << form.name;
    const std::vector<Matrix> matrices = testMatrices();
    const std::vector<std::uint8_t> table8 = randomBytes(256, 23);
    const std::vector<std::uint16_t> table16 = randomWords(65536, 24);
    std::vector<int> widths;
    for (int w = 2; w <= 70; w += 2) {
        widths.push_back(w);
    }
    // Two and three blocks of the widest rows, with a partial block after them.
    widths.insert(widths.end(), {130, 196, 1280});
    std::uint32_t seed = 500;
    std::size_t next = 0;
    for (const Isa isa : detail::simd::availableIsas()) {
        for (const int width : widths) {
            for (const int height : {2, 4, 6}) {
                for (int phase = 0; phase < 4; ++phase) {
                    for (int flips = 0; flips < 4; ++flips) {
                        for (int variant = 0; variant < 4; ++variant) {
                            const bool withTable = variant & 1;
                            const int bigEndian = variant >> 1;
                            if ((bigEndian && k->input != InputKind::k16) ||
                                (withTable && tables == Tables::kWithout)) {
                                continue;
                            }
                            const Matrix& matrix = matrices[next++ % matrices.size()];
                            const auto input =
                                randomBytes(inputBytes(k->input, width, height), seed++);
                            const auto before =
                                randomBytes(outputStride(width, k->depth) * height, seed++);
                            KernelCall call;
                            call.in = input.data();
                            call.width = width;
                            call.height = height;
                            call.firstRowBlue = phase >> 1;
                            call.firstPixelGreen = phase & 1;
                            call.flipX = flips & 1;
                            call.flipV = flips >> 1;
                            call.bigEndian = bigEndian;
                            if (withTable && k->input == InputKind::k8) {
                                call.table8 = table8.data();
                            } else if (withTable && k->input == InputKind::k16) {
                                call.table16 = table16.data();
                            }
                            call.interlaced = k->road == Road::kTwoPass ? (phase ^ flips) & 1 : 0;
                            auto expected = before;
                            call.out = expected.data();
                            plainForm->run(Isa::kPlain, call);
                            colour::applyColorMatrix(layout, Isa::kPlain, matrix.data(),
                                                     expected.data(), width, height,
                                                     outputStride(width, k->depth));
                            PageEndBytes guardedIn(input);
                            PageEndBytes guardedOut(before);
                            ASSERT_TRUE(guardedIn.valid() && guardedOut.valid());
                            call.in = guardedIn.data();
                            call.out = guardedOut.data();
                            call.matrix = matrix.data();
                            form.run(isa, call);
                            ASSERT_EQ(guardedOut.bytes(), expected)
                                << form.name << " " << detail::simd::isaName(isa) << " " << width
                                << "x" << height << " phase " << phase << " flipX " << call.flipX
                                << " flipV " << call.flipV << " fields " << call.interlaced
                                << " bigEndian " << bigEndian << " table " << withTable
                                << " matrix " << (next - 1) % matrices.size();
                        }
                    }
                }
            }
        }
    }
}

}  // namespace vobx::test

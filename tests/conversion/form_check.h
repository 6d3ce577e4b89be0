#pragma once

// Runs every SIMD form of a kernel against its plain form on random frames: every even
// width from 2 to 70 (whole blocks, partial blocks, rows shorter than a block) and a
// camera-size row, a few heights, the four phases, both flips, with and without tone
// table and both byte orders where the kernel takes them. Whole buffers are compared,
// padding and fourth bytes included, and the named entry must equal its best form. The
// SIMD forms run on copies of the input and the output that end where an inaccessible
// page begins, so a load or store past the end of either faults in every build.

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>
#include <vobx/records.h>

#include "conversion/detail/simd.h"
#include "conversion/kernel_table.h"
#include "conversion/placement.h"
#include "tests/support/page_end_bytes.h"
#include "tests/support/random_frame.h"
#include "tests/support/reference.h"

namespace vobx::test {

inline void expectFormsEqualPlain(const detail::KernelForm& form) {
    using detail::simd::Isa;
    const KernelInfo* k = findKernel(form.name);
    ASSERT_NE(k, nullptr) << form.name;
    const std::vector<std::uint8_t> table8 = randomBytes(256, 21);
    const std::vector<std::uint16_t> table16 = randomWords(65536, 22);
    std::vector<int> widths;
    for (int w = 2; w <= 70; w += 2) {
        widths.push_back(w);
    }
    widths.push_back(1280);
    const int heights[] = {2, 4, 6};
    std::uint32_t seed = 300;
    for (const Isa isa : detail::simd::availableIsas()) {
        if (isa == Isa::kPlain) {
            continue;
        }
        for (const int width : widths) {
            for (const int height : heights) {
                for (int phase = 0; phase < 4; ++phase) {
                    for (int flips = 0; flips < 4; ++flips) {
                        for (int variant = 0; variant < 4; ++variant) {
                            const bool withTable = variant & 1;
                            const int bigEndian = variant >> 1;
                            if ((bigEndian && k->input != InputKind::k16) ||
                                (withTable && k->input == InputKind::kBuffer)) {
                                continue;
                            }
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
                            if (withTable) {
                                call.table8 = table8.data();
                                call.table16 = table16.data();
                            }
                            // A fill pass works on the random buffer itself.
                            auto plain = before;
                            call.out = plain.data();
                            form.run(Isa::kPlain, call);
                            PageEndBytes guardedIn(input);
                            PageEndBytes guardedOut(before);
                            ASSERT_TRUE(guardedIn.valid() && guardedOut.valid());
                            call.in = guardedIn.data();
                            call.out = guardedOut.data();
                            form.run(isa, call);
                            const auto simd = guardedOut.bytes();
                            ASSERT_EQ(simd, plain)
                                << form.name << " " << detail::simd::isaName(isa) << " " << width
                                << "x" << height << " phase " << phase << " flipX " << call.flipX
                                << " flipV " << call.flipV << " table " << withTable
                                << " bigEndian " << bigEndian;
                            if (isa == detail::simd::bestIsa()) {
                                auto named = before;
                                call.in = input.data();
                                call.out = named.data();
                                k->run(call);
                                ASSERT_EQ(named, simd) << form.name << " named entry";
                            }
                        }
                    }
                }
            }
        }
    }
}

}  // namespace vobx::test

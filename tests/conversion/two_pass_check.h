#pragma once

// A two-pass kernel that works in one pass (the fill's rule on the frame read in buffer
// order) against its placement followed by its fill pass, in every form: random frames
// of every even width from 2 to 70 and a camera-size row, a few heights, the four
// phases, both flips, both field layouts, with and without tone table, both byte orders
// where the kernel takes them. Whole buffers are compared, padding and fourth bytes
// included.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <vobx/records.h>

#include "conversion/detail/kernel_form.h"
#include "conversion/detail/rows.h"
#include "conversion/detail/simd.h"
#include "conversion/kernel_table.h"
#include "tests/support/random_frame.h"
#include "tests/support/reference.h"

namespace vobx::test {

inline void expectOnePassEqualsPlacementThenFill(const detail::KernelForm& form,
                                                 std::string_view placement,
                                                 std::string_view fill) {
    const KernelInfo* k = findKernel(form.name);
    const KernelInfo* place = findKernel(placement);
    const KernelInfo* complete = findKernel(fill);
    ASSERT_TRUE(k && place && complete) << form.name;
    const std::vector<std::uint8_t> table8 = randomBytes(256, 41);
    const std::vector<std::uint16_t> table16 = randomWords(65536, 42);
    std::vector<int> widths;
    for (int w = 2; w <= 70; w += 2) {
        widths.push_back(w);
    }
    widths.push_back(1280);
    const int heights[] = {2, 4, 6};
    std::uint32_t seed = 900;
    for (const int width : widths) {
        for (const int height : heights) {
            for (int phase = 0; phase < 4; ++phase) {
                for (int flips = 0; flips < 4; ++flips) {
                    for (int variant = 0; variant < 8; ++variant) {
                        const bool withTable = variant & 1;
                        const int bigEndian = (variant >> 1) & 1;
                        const int interlaced = variant >> 2;
                        if (bigEndian && k->input != InputKind::k16) {
                            continue;
                        }
                        const auto input = randomBytes(inputBytes(k->input, width, height), seed++);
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
                        call.interlaced = interlaced;
                        call.bigEndian = bigEndian;
                        if (withTable) {
                            call.table8 = table8.data();
                            call.table16 = table16.data();
                        }
                        auto expected = before;
                        KernelCall placed = call;
                        placed.out = expected.data();
                        place->run(placed);
                        const detail::BufferPhase bp = detail::bufferPhase(
                            call.firstRowBlue, call.firstPixelGreen, call.flipX, call.flipV);
                        KernelCall filled;
                        filled.out = expected.data();
                        filled.width = width;
                        filled.height = height;
                        filled.firstRowBlue = bp.blueRow;
                        filled.firstPixelGreen = bp.green;
                        complete->run(filled);
                        for (const detail::simd::Isa isa : detail::simd::availableIsas()) {
                            auto got = before;
                            call.out = got.data();
                            form.run(isa, call);
                            ASSERT_EQ(got, expected)
                                << form.name << " " << detail::simd::isaName(isa) << " " << width
                                << "x" << height << " phase " << phase << " flipX " << call.flipX
                                << " flipV " << call.flipV << " interlaced " << interlaced
                                << " table " << withTable << " bigEndian " << bigEndian;
                        }
                    }
                }
            }
        }
    }
}

// Every two-pass road of a method, 8-bit, 16-bit and packed input to 24 and 32 bits, named
// `<twoPass><input>To<depth>` with the fill `<fill><depth>`, in each of its forms, against
// the placement followed by the fill.
inline void expectTwoPassRoadsEqualPlacementThenFill(std::span<const detail::KernelForm> forms,
                                                     std::string_view twoPass,
                                                     std::string_view fill) {
    for (const char* input : {"8", "16", "Packed"}) {
        for (const char* depth : {"24", "32"}) {
            const std::string kernel = std::string(twoPass) + input + "To" + depth;
            const detail::KernelForm* form = nullptr;
            for (const detail::KernelForm& f : forms) {
                if (f.name == kernel) {
                    form = &f;
                }
            }
            ASSERT_NE(form, nullptr) << kernel;
            expectOnePassEqualsPlacementThenFill(*form,
                                                 std::string("PlaceSamples") + input + "To" + depth,
                                                 std::string(fill) + depth);
        }
    }
}

}  // namespace vobx::test

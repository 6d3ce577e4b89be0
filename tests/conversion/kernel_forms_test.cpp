// Every SIMD form of the grey, fast and placement kernels against their plain form, on
// random frames whose widths cover whole blocks, partial blocks and rows shorter than a
// block, over the four phases, both flips, with and without tone table, both field
// layouts and both byte orders where the kernel takes them. Whole buffers are compared,
// padding and fourth bytes included. The named entry must equal its best form. The SIMD
// forms run on copies of the input and the output that end where an inaccessible page
// begins, so a load or store past the end of either faults in every build. The fast forms
// whose writers apply the colour matrix must equal the plain kernel followed by the pass.

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vobx/records.h>

#include "conversion/detail/simd.h"
#include "conversion/edge_sense.h"
#include "conversion/fast.h"
#include "conversion/grey.h"
#include "conversion/kernel_table.h"
#include "conversion/placement.h"
#include "tests/conversion/matrix_form_check.h"
#include "tests/support/page_end_bytes.h"
#include "tests/support/random_frame.h"
#include "tests/support/reference.h"

namespace vobx::detail {

void PrintTo(const KernelForm& f, std::ostream* os) {
    *os << f.name;
}

}  // namespace vobx::detail

namespace vobx {
namespace {

using detail::KernelForm;
using detail::simd::Isa;

std::vector<KernelForm> allForms() {
    std::vector<KernelForm> v;
    for (const auto forms : {detail::placementForms(), detail::greyForms(), detail::fastForms()}) {
        v.insert(v.end(), forms.begin(), forms.end());
    }
    return v;
}

bool takesFields(Road road) {
    return road == Road::kTwoPass || road == Road::kPlacement || road == Road::kFields;
}

class KernelForms : public ::testing::TestWithParam<KernelForm> {};

// The forms the tests compare are the levels this CPU runs, in order, and the named entries
// take the widest.
TEST(SimdLevels, EveryLevelThisCpuRunsIsComparedInOrder) {
    const auto isas = detail::simd::availableIsas();
    ASSERT_FALSE(isas.empty());
    EXPECT_EQ(isas.front(), Isa::kPlain);
    EXPECT_TRUE(std::is_sorted(isas.begin(), isas.end()));
    EXPECT_EQ(detail::simd::bestIsa(), isas.back());
    if (detail::simd::bestIsa() < Isa::kAvx512) {
        GTEST_SKIP() << "this CPU runs no AVX-512 (F, BW, VL and VBMI): the AVX-512 forms are "
                        "not compared with the plain ones here";
    }
}

// Every matrix form finds room in the conversion's road table, so that each takes its road.
TEST(MatrixForms, AllFitTheConversionsRoadTable) {
    EXPECT_LE(detail::edgeSenseMatrixForms().size() + detail::fastMatrixForms().size(),
              detail::kMatrixFormRoom);
}

TEST_P(KernelForms, EveryFormEqualsThePlainForm) {
    const KernelForm& form = GetParam();
    const KernelInfo* k = findKernel(form.name);
    ASSERT_NE(k, nullptr);
    const std::vector<std::uint8_t> table8 = test::randomBytes(256, 11);
    const std::vector<std::uint16_t> table16 = test::randomWords(65536, 12);
    // Blocks are 16, 32 or 64 pixels, the fast bodies start at column 2 and read one column
    // past their block; rows of 64-pixel blocks end with a block over the one before it, by
    // 62 to 2 pixels.
    const int widths[] = {4,  14, 16, 18, 30,  32,  34,  36,  48,  50,
                          64, 66, 68, 98, 128, 130, 132, 162, 194, 196};
    const int heights[] = {2, 4};
    std::uint32_t seed = 100;
    int compared = 0;
    for (const Isa isa : detail::simd::availableIsas()) {
        for (const int width : widths) {
            for (const int height : heights) {
                for (int phase = 0; phase < 4; ++phase) {
                    for (int flips = 0; flips < 4; ++flips) {
                        for (int variant = 0; variant < 8; ++variant) {
                            const bool withTable = variant & 1;
                            const int interlaced = (variant >> 1) & 1;
                            const int bigEndian = (variant >> 2) & 1;
                            if ((interlaced && !takesFields(k->road)) ||
                                (!interlaced && k->road == Road::kFields) ||
                                (bigEndian && k->input != InputKind::k16) ||
                                (withTable && k->input == InputKind::kBuffer)) {
                                continue;
                            }
                            const auto input = test::randomBytes(
                                test::inputBytes(k->input, width, height), seed++);
                            const auto before =
                                test::randomBytes(outputStride(width, k->depth) * height, seed++);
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
                            // A fill pass works on the random buffer itself.
                            auto plain = before;
                            auto simd = plain;
                            call.out = plain.data();
                            form.run(Isa::kPlain, call);
                            test::PageEndBytes guardedIn(input);
                            test::PageEndBytes guardedOut(simd);
                            ASSERT_TRUE(guardedIn.valid() && guardedOut.valid());
                            call.in = guardedIn.data();
                            call.out = guardedOut.data();
                            form.run(isa, call);
                            simd = guardedOut.bytes();
                            call.in = input.data();
                            ASSERT_EQ(simd, plain)
                                << form.name << " " << detail::simd::isaName(isa) << " " << width
                                << "x" << height << " phase " << phase << " flipX " << call.flipX
                                << " flipV " << call.flipV << " table " << withTable
                                << " interlaced " << interlaced << " bigEndian " << bigEndian;
                            if (isa == detail::simd::bestIsa()) {
                                auto named = before;
                                call.out = named.data();
                                k->run(call);
                                ASSERT_EQ(named, simd) << form.name << " named entry";
                            }
                            ++compared;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(compared, 0);
}

INSTANTIATE_TEST_SUITE_P(All, KernelForms, ::testing::ValuesIn(allForms()),
                         [](const auto& p) { return std::string(p.param.name); });

class FastMatrixForms : public ::testing::TestWithParam<KernelForm> {};

TEST_P(FastMatrixForms, EveryFormEqualsTheKernelFollowedByTheColourPass) {
    test::expectMatrixFormEqualsKernelThenPass(GetParam(), detail::fastForms());
}

INSTANTIATE_TEST_SUITE_P(All, FastMatrixForms, ::testing::ValuesIn(detail::fastMatrixForms()),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vobx

// The four-plane kernel and fill pass: every compiled form against the plain one on
// random frames whose widths cover whole vectors, partial vectors and rows shorter than a
// vector, all phases and flips, with and without tone table and both field layouts; the
// plain form of wide frames against the reference. Whole buffers are compared.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vobx/records.h>

#include "conversion/detail/simd.h"
#include "conversion/four_plane.h"
#include "conversion/kernel_table.h"
#include "tests/support/random_frame.h"
#include "tests/support/reference.h"

namespace vobx::detail {

// Prints a form by its name (defined with the other kernel form tests).
void PrintTo(const KernelForm& f, std::ostream* os);

}  // namespace vobx::detail

namespace vobx {
namespace {

using detail::KernelForm;
using detail::simd::Isa;

KernelCall callOf(const std::vector<std::uint8_t>& input, int width, int height, int phase,
                  int flips, int variant, const std::vector<std::uint8_t>& table) {
    KernelCall call;
    call.in = input.data();
    call.width = width;
    call.height = height;
    call.firstRowBlue = phase >> 1;
    call.firstPixelGreen = phase & 1;
    call.flipX = flips & 1;
    call.flipV = flips >> 1;
    call.interlaced = (variant >> 1) & 1;
    if (variant & 1) {
        call.table8 = table.data();
    }
    return call;
}

class FourPlaneForms : public ::testing::TestWithParam<KernelForm> {};

TEST_P(FourPlaneForms, EveryFormEqualsThePlainForm) {
    const KernelForm& form = GetParam();
    const KernelInfo* k = findKernel(form.name);
    ASSERT_NE(k, nullptr);
    const bool fill = k->input == InputKind::kBuffer;
    const auto table = test::randomBytes(256, 41);
    std::vector<int> widths;
    for (int w = 2; w <= 70; w += 2) {
        widths.push_back(w);
    }
    widths.push_back(1280);
    std::uint32_t seed = 500;
    int compared = 0;
    for (const Isa isa : detail::simd::availableIsas()) {
        if (isa == Isa::kPlain) {
            continue;
        }
        for (const int width : widths) {
            for (const int height : {2, 4, 6}) {
                for (int phase = 0; phase < 4; ++phase) {
                    // A fill pass has no flips, table or fields; the kernel's variants
                    // (table, field layout) take turns over the frames.
                    for (int flips = 0; flips < (fill ? 1 : 4); ++flips) {
                        const int variant = fill ? 0 : (seed / 2) % 4;
                        const auto input =
                            test::randomBytes(test::inputBytes(k->input, width, height), seed++);
                        const auto before =
                            test::randomBytes(outputStride(width, k->depth) * height, seed++);
                        KernelCall call =
                            callOf(input, width, height, phase, flips, variant, table);
                        auto plain = before;
                        auto simd = before;
                        call.out = plain.data();
                        form.run(Isa::kPlain, call);
                        call.out = simd.data();
                        form.run(isa, call);
                        ASSERT_EQ(simd, plain)
                            << form.name << " " << detail::simd::isaName(isa) << " " << width << "x"
                            << height << " phase " << phase << " flipX " << call.flipX << " flipV "
                            << call.flipV << " variant " << variant;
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
    if (detail::simd::availableIsas().size() == 1) {
        GTEST_SKIP() << "no SIMD form on this machine";
    }
    EXPECT_GT(compared, 0);
}

INSTANTIATE_TEST_SUITE_P(All, FourPlaneForms, ::testing::ValuesIn(detail::fourPlaneForms()),
                         [](const auto& p) { return std::string(p.param.name); });

// The plain kernel on wide frames equals the reference picture, every phase and flip.
TEST(FourPlaneWideFrames, PlainFormMatchesTheReference) {
    const KernelInfo* k = findKernel("FourPlaneDemosaic8To32");
    ASSERT_NE(k, nullptr);
    const KernelForm& form = detail::fourPlaneForms()[0];
    ASSERT_EQ(form.name, k->name);
    const auto table = test::randomBytes(256, 42);
    std::uint32_t seed = 900;
    for (const int width : {66, 1280}) {
        for (int phase = 0; phase < 4; ++phase) {
            const int height = 6;
            const auto input = test::randomBytes(test::inputBytes(k->input, width, height), seed++);
            const auto before = test::randomBytes(outputStride(width, k->depth) * height, seed++);
            KernelCall call = callOf(input, width, height, phase, phase, phase, table);
            auto actual = before;
            call.out = actual.data();
            form.run(Isa::kPlain, call);
            ASSERT_EQ(actual, test::expectedOutput(*k, call, before))
                << width << "x" << height << " phase " << phase;
        }
    }
}

}  // namespace
}  // namespace vobx

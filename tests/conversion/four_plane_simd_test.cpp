// The four-plane kernel, placement and fill pass: every compiled form against the plain
// one on random frames whose widths cover whole vectors, partial vectors and rows shorter
// than a vector, all phases and flips, with and without tone table and both field
// layouts; the plain kernel against the plain placement and fill, and on wide frames
// against the reference. Whole buffers are compared.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vobx/records.h>

#include "conversion/detail/rows.h"
#include "conversion/detail/simd.h"
#include "conversion/four_plane.h"
#include "conversion/kernel_table.h"
#include "tests/conversion/form_check.h"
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

// The SIMD forms run on copies of the input and the output that end where an inaccessible
// page begins, so a load or store past the end of either faults. The kernel also equals
// the plain placement followed by the plain fill, which it no longer calls without a table.
TEST_P(FourPlaneForms, EveryFormEqualsThePlainForm) {
    const KernelForm& form = GetParam();
    const KernelInfo* k = findKernel(form.name);
    ASSERT_NE(k, nullptr);
    const bool fill = k->input == InputKind::kBuffer;
    const bool kernel = k->road == Road::kTwoPass;
    const auto forms = detail::fourPlaneForms();
    const KernelForm& place = forms[1];
    const KernelForm& fillPass = forms[2];
    ASSERT_EQ(place.name, "PlaceFourPlanes8To32");
    ASSERT_EQ(fillPass.name, "FourPlaneFill32");
    const auto table = test::randomBytes(256, 41);
    std::vector<int> widths;
    for (int w = 2; w <= 70; w += 2) {
        widths.push_back(w);
    }
    widths.push_back(1280);
    std::uint32_t seed = 500;
    for (const Isa isa : detail::simd::availableIsas()) {
        for (const int width : widths) {
            for (const int height : {2, 4, 6}) {
                for (int phase = 0; phase < 4; ++phase) {
                    // A fill pass has no flips, table or fields.
                    for (int flips = 0; flips < (fill ? 1 : 4); ++flips) {
                        for (int variant = 0; variant < (fill ? 1 : 4); ++variant) {
                            const auto input = test::randomBytes(
                                test::inputBytes(k->input, width, height), seed++);
                            const auto before =
                                test::randomBytes(outputStride(width, k->depth) * height, seed++);
                            KernelCall call =
                                callOf(input, width, height, phase, flips, variant, table);
                            const auto where = [&] {
                                return std::string(form.name) + " " + detail::simd::isaName(isa) +
                                       " " + std::to_string(width) + "x" + std::to_string(height) +
                                       " phase " + std::to_string(phase) + " flipX " +
                                       std::to_string(call.flipX) + " flipV " +
                                       std::to_string(call.flipV) + " variant " +
                                       std::to_string(variant);
                            };
                            auto plain = before;
                            call.out = plain.data();
                            form.run(Isa::kPlain, call);
                            if (isa == Isa::kPlain) {
                                if (kernel) {
                                    auto twoPass = before;
                                    call.out = twoPass.data();
                                    place.run(Isa::kPlain, call);
                                    const auto phaseOf =
                                        detail::bufferPhase(call.firstRowBlue, call.firstPixelGreen,
                                                            call.flipX, call.flipV);
                                    KernelCall fillCall = call;
                                    fillCall.firstRowBlue = phaseOf.blueRow;
                                    fillCall.firstPixelGreen = phaseOf.green;
                                    fillPass.run(Isa::kPlain, fillCall);
                                    ASSERT_EQ(plain, twoPass) << where() << " against two passes";
                                }
                                continue;
                            }
                            test::PageEndBytes guardedIn(input);
                            test::PageEndBytes guardedOut(before);
                            ASSERT_TRUE(guardedIn.valid() && guardedOut.valid());
                            call.in = guardedIn.data();
                            call.out = guardedOut.data();
                            form.run(isa, call);
                            const auto simd = guardedOut.bytes();
                            ASSERT_EQ(simd, plain) << where();
                            if (isa == detail::simd::bestIsa()) {
                                auto named = before;
                                call.in = input.data();
                                call.out = named.data();
                                k->run(call);
                                ASSERT_EQ(named, simd) << where() << " named entry";
                            }
                        }
                    }
                }
            }
        }
    }
    if (detail::simd::availableIsas().size() == 1) {
        GTEST_SKIP() << "no SIMD form on this machine";
    }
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

// The Laplacian-corrected kernels, fill and flip passes: every compiled form against the plain
// one on random frames whose widths cover whole vectors, partial vectors and several
// strips, all phases and flips, with and without tone table, both field layouts and byte
// orders; and the plain form against the reference on frames wider than one strip.
// Whole buffers are compared, padding and fourth bytes included.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vobx/records.h>

#include "conversion/detail/simd.h"
#include "conversion/kernel_table.h"
#include "conversion/laplacian.h"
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

std::vector<int> formWidths() {
    std::vector<int> v;
    // Every row tail up to 32 interior pairs (the widest vector of paired rows) and one pair
    // more.
    for (int w = 4; w <= 70; w += 2) {
        v.push_back(w);
    }
    // Strips hold 512 interior columns, or 8192 in paired rows: rows of one strip exactly,
    // of one more pair of columns, and of several strips.
    for (const int w : {512, 514, 516, 1026, 1280, 8194, 8196}) {
        v.push_back(w);
    }
    return v;
}

// Random bytes; coarse ones take only the values 0, 85, 170 and 255, so that equal
// gradients, negative sums of estimates and both clamps are common.
std::vector<std::uint8_t> frameBytes(std::size_t n, std::uint32_t seed, bool coarse) {
    auto v = test::randomBytes(n, seed);
    if (coarse) {
        for (auto& b : v) {
            b = static_cast<std::uint8_t>((b & 3) * 85);
        }
    }
    return v;
}

struct Variant {
    bool table;
    int interlaced;
    int bigEndian;
};

std::vector<Variant> variantsOf(const KernelInfo& k) {
    if (k.input == InputKind::kBuffer) {
        return {{false, 0, 0}};
    }
    std::vector<Variant> v;
    for (int bits = 0; bits < 8; ++bits) {
        const Variant x{(bits & 1) != 0, (bits >> 1) & 1, (bits >> 2) & 1};
        if (x.bigEndian && k.input != InputKind::k16) {
            continue;
        }
        v.push_back(x);
    }
    return v;
}

KernelCall callOf(const std::vector<std::uint8_t>& input, int width, int height, int phase,
                  int flips, const Variant& variant, const std::vector<std::uint8_t>& table8,
                  const std::vector<std::uint16_t>& table16) {
    KernelCall call;
    call.in = input.data();
    call.width = width;
    call.height = height;
    call.firstRowBlue = phase >> 1;
    call.firstPixelGreen = phase & 1;
    call.flipX = flips & 1;
    call.flipV = flips >> 1;
    call.interlaced = variant.interlaced;
    call.bigEndian = variant.bigEndian;
    if (variant.table) {
        call.table8 = table8.data();
        call.table16 = table16.data();
    }
    return call;
}

class LaplacianForms : public ::testing::TestWithParam<KernelForm> {};

TEST_P(LaplacianForms, EveryFormEqualsThePlainForm) {
    const KernelForm& form = GetParam();
    const KernelInfo* k = findKernel(form.name);
    ASSERT_NE(k, nullptr);
    const auto table8 = test::randomBytes(256, 21);
    const auto table16 = test::randomWords(65536, 22);
    // Fill passes take no flips; the flip passes take the mirror and vertical flags.
    const bool fill = k->input == InputKind::kBuffer && k->road != Road::kFlip;
    // The table, field layout and byte order variants take turns over the frames.
    const std::vector<Variant> variants = variantsOf(*k);
    std::size_t next = 0;
    std::uint32_t seed = 300;
    int compared = 0;
    for (const Isa isa : detail::simd::availableIsas()) {
        if (isa == Isa::kPlain) {
            continue;
        }
        for (const int width : formWidths()) {
            // Rows wider than a paired strip meet the strips of the fill: one height and no
            // flips, since their cost is in their width.
            const bool wide = width > 8192;
            if (wide && k->road == Road::kFlip) {
                continue;
            }
            for (const int height : wide ? std::vector<int>{6} : std::vector<int>{4, 6, 10}) {
                for (int phase = 0; phase < 4; ++phase) {
                    for (int flips = 0; flips < (fill || wide ? 1 : 4); ++flips) {
                        {
                            const Variant& variant = variants[next++ % variants.size()];
                            const bool coarse = (seed & 2) != 0;
                            const auto input = frameBytes(test::inputBytes(k->input, width, height),
                                                          seed++, coarse);
                            const auto before =
                                frameBytes(outputStride(width, k->depth) * height, seed++, coarse);
                            KernelCall call = callOf(input, width, height, phase, flips, variant,
                                                     table8, table16);
                            // A fill pass works on the random buffer itself.
                            auto plain = before;
                            auto simd = before;
                            call.out = plain.data();
                            form.run(Isa::kPlain, call);
                            call.out = simd.data();
                            form.run(isa, call);
                            ASSERT_EQ(simd, plain)
                                << form.name << " " << detail::simd::isaName(isa) << " " << width
                                << "x" << height << " phase " << phase << " flipX " << call.flipX
                                << " flipV " << call.flipV << " table " << variant.table
                                << " interlaced " << variant.interlaced << " bigEndian "
                                << variant.bigEndian;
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
    if (detail::simd::availableIsas().size() == 1) {
        GTEST_SKIP() << "no SIMD form on this machine";
    }
    EXPECT_GT(compared, 0);
}

// The kernels with their forms (the fill passes are covered through them).
std::vector<KernelForm> kernelForms() {
    std::vector<KernelForm> v;
    for (const KernelForm& f : detail::laplacianForms()) {
        const KernelInfo* k = findKernel(f.name);
        if (k != nullptr && k->input != InputKind::kBuffer) {
            v.push_back(f);
        }
    }
    return v;
}

class LaplacianWideFrames : public ::testing::TestWithParam<KernelForm> {};

// The strips of the fill meet without seams: the plain form on frames of several strips
// equals the reference picture.
TEST_P(LaplacianWideFrames, PlainFormMatchesTheReference) {
    const KernelForm& form = GetParam();
    const KernelInfo* k = findKernel(form.name);
    ASSERT_NE(k, nullptr);
    const auto table8 = test::randomBytes(256, 31);
    const auto table16 = test::randomWords(65536, 32);
    std::uint32_t seed = 700;
    for (const int width : {514, 516, 1026, 1280}) {
        for (int phase = 0; phase < 4; ++phase) {
            const int flips = phase;  // every flip once
            const Variant variant{phase == 1, 0, phase == 3 ? 1 : 0};
            const int height = 6;
            const auto input = test::randomBytes(test::inputBytes(k->input, width, height), seed++);
            const auto before = test::randomBytes(outputStride(width, k->depth) * height, seed++);
            KernelCall call = callOf(input, width, height, phase, flips, variant, table8, table16);
            if (k->input != InputKind::k16) {
                call.bigEndian = 0;
            }
            auto actual = before;
            call.out = actual.data();
            form.run(Isa::kPlain, call);
            ASSERT_EQ(actual, test::expectedOutput(*k, call, before))
                << form.name << " " << width << "x" << height << " phase " << phase;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, LaplacianForms, ::testing::ValuesIn(detail::laplacianForms()),
                         [](const auto& p) { return std::string(p.param.name); });
INSTANTIATE_TEST_SUITE_P(All, LaplacianWideFrames, ::testing::ValuesIn(kernelForms()),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vobx

// Every kernel of the table against the plain reference, over the four phases, both
// flips, with and without a tone table, both byte orders and both field layouts where the
// kernel takes them, and a few sizes. The whole output buffer is compared, so padding
// bytes and the fourth byte of 32-bit pixels are checked against their previous content.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vobx/records.h>

#include "conversion/kernel_table.h"
#include "tests/support/random_frame.h"
#include "tests/support/reference.h"

namespace vobx {

// Test names and failure messages show the kernel's name.
void PrintTo(const KernelInfo& k, std::ostream* os) {
    *os << k.name;
}

namespace {

struct Size {
    int width;
    int height;
};

// With minHeight this decides which sizes the test skips: method 1 needs four columns, method 3
// four columns and four rows, the others two by two. So 4x2 runs for method 1 but not for method
// 3, whose first tested size is 4x4.
int minWidth(int method) {
    return method == 1 || method == 3 ? 4 : 2;
}
int minHeight(int method) {
    return method == 3 ? 4 : 2;
}

// Roads outside this list run with interlaced 0 alone. Road::kFields is the opposite case: the
// skip condition in the test drops its variants with interlaced 0.
bool takesFields(Road road) {
    return road == Road::kTwoPass || road == Road::kPlacement || road == Road::kThreePass ||
           road == Road::kFields;
}

class KernelTable : public ::testing::TestWithParam<KernelInfo> {};

TEST_P(KernelTable, MatchesTheReference) {
    const KernelInfo& k = GetParam();
    const std::vector<std::uint8_t> table8 = test::randomBytes(256, 7);
    const std::vector<std::uint16_t> table16 = test::randomWords(65536, 8);
    const Size sizes[] = {{2, 2}, {4, 2}, {4, 4}, {6, 4}, {8, 6}, {14, 10}};
    // Advances twice per case that runs, so the input and the earlier buffer content never share a
    // seed.
    std::uint32_t seed = 1;
    for (const Size size : sizes) {
        if (size.width < minWidth(k.method) || size.height < minHeight(k.method)) {
            continue;
        }
        // Bit 1 of the phase is firstRowBlue and bit 0 firstPixelGreen, so phase 2 starts on a
        // blue row with a non-green pixel.
        for (int phase = 0; phase < 4; ++phase) {
            for (int flips = 0; flips < 4; ++flips) {
                // Three independent bits: variant 5 (binary 101) means tone table, rows in plain
                // order and big-endian samples, and therefore runs for 16-bit input alone.
                for (int variant = 0; variant < 8; ++variant) {
                    const bool withTable = variant & 1;
                    const int interlaced = (variant >> 1) & 1;
                    const int bigEndian = (variant >> 2) & 1;
                    if ((interlaced && !takesFields(k.road)) ||
                        (!interlaced && k.road == Road::kFields) ||
                        (bigEndian && k.input != InputKind::k16)) {
                        continue;
                    }
                    const auto input = test::randomBytes(
                        test::inputBytes(k.input, size.width, size.height), seed++);
                    const auto before =
                        test::randomBytes(outputStride(size.width, k.depth) * size.height, seed++);
                    KernelCall call;
                    call.in = input.data();
                    call.width = size.width;
                    call.height = size.height;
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
                    // The reference starts from the same earlier content as the kernel's buffer.
                    // Bytes that must stay untouched hence compare equal, and a stray write into
                    // them fails the test.
                    const auto expected = test::expectedOutput(k, call, before);
                    auto output = before;
                    call.out = output.data();
                    k.run(call);
                    ASSERT_EQ(output, expected)
                        << k.name << " " << size.width << "x" << size.height << " phase " << phase
                        << " flipX " << call.flipX << " flipV " << call.flipV << " table "
                        << withTable << " interlaced " << interlaced << " bigEndian " << bigEndian;
                }
            }
        }
    }
}

// Fill and flip passes are left out because they rework pixels already in the output buffer and
// have no raw input to hand to the reference.
std::vector<KernelInfo> testedKernels() {
    std::vector<KernelInfo> v;
    for (const KernelInfo& k : kernelTable()) {
        if (k.road != Road::kFill && k.road != Road::kFlip) {
            v.push_back(k);
        }
    }
    return v;
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique, so
// each kernel name must keep to that.
INSTANTIATE_TEST_SUITE_P(All, KernelTable, ::testing::ValuesIn(testedKernels()),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vobx

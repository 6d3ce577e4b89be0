// Every SIMD form of the block direct kernels and fill passes against the plain
// form, on random frames of many widths, all phases, flips, tables and byte orders.

#include <string>

#include <gtest/gtest.h>

#include "conversion/block.h"
#include "tests/conversion/form_check.h"
#include "tests/conversion/two_pass_check.h"

namespace vobx {
namespace {

class BlockForms : public ::testing::TestWithParam<detail::KernelForm> {};

TEST_P(BlockForms, EveryFormEqualsThePlainForm) {
    test::expectFormsEqualPlain(GetParam());
}

INSTANTIATE_TEST_SUITE_P(All, BlockForms, ::testing::ValuesIn(detail::blockForms()),
                         [](const auto& p) { return std::string(p.param.name); });

// The two-pass roads (in one pass where raw rows have SIMD windows) must give the bytes of
// their placement followed by their fill pass.
TEST(BlockTwoPassRoads, OnePassEqualsPlacementThenFill) {
    struct Road {
        const char* kernel;
        const char* placement;
        const char* fill;
    };
    const Road roads[] = {
        {"BlockDemosaicTwoPass8To24", "PlaceSamples8To24", "BlockFill24"},
        {"BlockDemosaicTwoPass8To32", "PlaceSamples8To32", "BlockFill32"},
        {"BlockDemosaicTwoPass16To24", "PlaceSamples16To24", "BlockFill24"},
        {"BlockDemosaicTwoPass16To32", "PlaceSamples16To32", "BlockFill32"},
        {"BlockDemosaicTwoPassPackedTo24", "PlaceSamplesPackedTo24", "BlockFill24"},
        {"BlockDemosaicTwoPassPackedTo32", "PlaceSamplesPackedTo32", "BlockFill32"},
    };
    for (const Road& road : roads) {
        const detail::KernelForm* form = nullptr;
        for (const detail::KernelForm& f : detail::blockForms()) {
            if (f.name == road.kernel) {
                form = &f;
            }
        }
        ASSERT_NE(form, nullptr) << road.kernel;
        test::expectOnePassEqualsPlacementThenFill(*form, road.placement, road.fill);
    }
}

}  // namespace
}  // namespace vobx

// Every SIMD form of the edge-sensing direct kernels and fill passes against the plain
// form, on random frames of many widths, all phases, flips, tables and byte orders.

#include <string>

#include <gtest/gtest.h>

#include "conversion/edge_sense.h"
#include "tests/conversion/form_check.h"
#include "tests/conversion/two_pass_check.h"

namespace vobx {
namespace {

class EdgeSenseForms : public ::testing::TestWithParam<detail::KernelForm> {};

TEST_P(EdgeSenseForms, EveryFormEqualsThePlainForm) {
    test::expectFormsEqualPlain(GetParam());
}

INSTANTIATE_TEST_SUITE_P(All, EdgeSenseForms, ::testing::ValuesIn(detail::edgeSenseForms()),
                         [](const auto& p) { return std::string(p.param.name); });

// The two-pass roads (in one pass where raw rows have SIMD windows) must give the bytes of
// their placement followed by their fill pass.
TEST(EdgeSenseTwoPassRoads, OnePassEqualsPlacementThenFill) {
    struct Road {
        const char* kernel;
        const char* placement;
        const char* fill;
    };
    const Road roads[] = {
        {"EdgeSenseTwoPass8To24", "PlaceSamples8To24", "EdgeSenseFill24"},
        {"EdgeSenseTwoPass8To32", "PlaceSamples8To32", "EdgeSenseFill32"},
        {"EdgeSenseTwoPass16To24", "PlaceSamples16To24", "EdgeSenseFill24"},
        {"EdgeSenseTwoPass16To32", "PlaceSamples16To32", "EdgeSenseFill32"},
        {"EdgeSenseTwoPassPackedTo24", "PlaceSamplesPackedTo24", "EdgeSenseFill24"},
        {"EdgeSenseTwoPassPackedTo32", "PlaceSamplesPackedTo32", "EdgeSenseFill32"},
    };
    for (const Road& road : roads) {
        const detail::KernelForm* form = nullptr;
        for (const detail::KernelForm& f : detail::edgeSenseForms()) {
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

// Every SIMD form of the edge-sensing direct kernels and fill passes against the plain
// form, on random frames of many widths, all phases, flips, tables and byte orders; every
// form whose writers apply the colour matrix against the plain kernel and colour pass.

#include <string>

#include <gtest/gtest.h>

#include "conversion/edge_sense.h"
#include "tests/conversion/form_check.h"
#include "tests/conversion/matrix_form_check.h"
#include "tests/conversion/two_pass_check.h"

namespace vobx {
namespace {

class EdgeSenseForms : public ::testing::TestWithParam<detail::KernelForm> {};

TEST_P(EdgeSenseForms, EveryFormEqualsThePlainForm) {
    test::expectFormsEqualPlain(GetParam());
}

INSTANTIATE_TEST_SUITE_P(All, EdgeSenseForms, ::testing::ValuesIn(detail::edgeSenseForms()),
                         [](const auto& p) { return std::string(p.param.name); });

class EdgeSenseMatrixForms : public ::testing::TestWithParam<detail::KernelForm> {};

TEST_P(EdgeSenseMatrixForms, EveryFormEqualsTheKernelFollowedByTheColourPass) {
    test::expectMatrixFormEqualsKernelThenPass(GetParam(), detail::edgeSenseForms(),
                                               test::Tables::kAlso);
}

INSTANTIATE_TEST_SUITE_P(All, EdgeSenseMatrixForms,
                         ::testing::ValuesIn(detail::edgeSenseMatrixForms()),
                         [](const auto& p) { return std::string(p.param.name); });

// The two-pass roads (in one pass where raw rows have SIMD windows) must give the bytes of
// their placement followed by their fill pass.
TEST(EdgeSenseTwoPassRoads, OnePassEqualsPlacementThenFill) {
    test::expectTwoPassRoadsEqualPlacementThenFill(detail::edgeSenseForms(), "EdgeSenseTwoPass",
                                                   "EdgeSenseFill");
}

}  // namespace
}  // namespace vobx

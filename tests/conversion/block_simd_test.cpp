// Every SIMD form of the block direct kernels and fill passes against the plain
// form, on random frames of many widths, all phases, flips, tables and byte orders.

#include <string>

#include <gtest/gtest.h>

#include "conversion/block.h"
#include "tests/conversion/form_check.h"

namespace vobx {
namespace {

class BlockForms : public ::testing::TestWithParam<detail::KernelForm> {};

TEST_P(BlockForms, EveryFormEqualsThePlainForm) {
    test::expectFormsEqualPlain(GetParam());
}

INSTANTIATE_TEST_SUITE_P(All, BlockForms, ::testing::ValuesIn(detail::blockForms()),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vobx

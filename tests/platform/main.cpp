// The platform test programs run with the test module registered.

#include "tests/platform/support.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(
        new vobx::test::ComEnvironment(vobx::test::testModulePath()));
    return RUN_ALL_TESTS();
}

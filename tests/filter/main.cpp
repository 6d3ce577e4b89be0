// The filter's test programs run with Vobx.ax, built beside them, registered.

#include "tests/platform/support.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(
        new vobx::test::ComEnvironment(vobx::test::moduleBesideProgram(L"Vobx.ax")));
    return RUN_ALL_TESTS();
}

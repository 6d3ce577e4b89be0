// The page tests run in one single-threaded apartment, as a property frame does, with Vobx.ax,
// built beside them, registered.

#include "tests/platform/support.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(
        new vobx::test::ComEnvironment(vobx::test::moduleBesideProgram(L"Vobx.ax")));
    return RUN_ALL_TESTS();
}

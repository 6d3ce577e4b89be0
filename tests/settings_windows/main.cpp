// The settings test programs run with Vobx.ax and the test camera VobxTestCamera.ax, both built
// beside them, registered.

#include "tests/platform/support.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (const wchar_t* module : {L"Vobx.ax", L"VobxTestCamera.ax"})
        ::testing::AddGlobalTestEnvironment(
            new vobx::test::ComEnvironment(vobx::test::moduleBesideProgram(module)));
    return RUN_ALL_TESTS();
}

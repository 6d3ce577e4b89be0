// The main of every Wine-run test program: COM for the program, in a single-threaded apartment as
// the pages need, and the modules its build names in VOBX_TEST_MODULES (file names beside the
// program, separated by spaces; none for a program that installs them itself) registered for all
// its cases.

#include <string>
#include <string_view>

#include "tests/support/windows/support.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::string_view names = VOBX_TEST_MODULES;
    while (!names.empty()) {
        const std::size_t end = names.find(' ');
        const std::string_view name = names.substr(0, end);
        if (!name.empty())
            ::testing::AddGlobalTestEnvironment(new vobx::test::ComEnvironment(
                vobx::test::moduleBesideProgram(std::wstring(name.begin(), name.end()).c_str())));
        names.remove_prefix(end == std::string_view::npos ? names.size() : end + 1);
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const int result = RUN_ALL_TESTS();
    CoUninitialize();
    return result;
}

#pragma once
// The platform's test module as its test programs reach it: its identities and its file beside
// the program.

#include <string>

#include "tests/platform/module/test_ids.h"
#include "tests/support/windows/support.h"

namespace vobx::test {

inline std::wstring testModulePath() {
    return moduleBesideProgram(kModuleFileName);
}
inline DWORD runRegsvr32(bool unregister) {
    return runRegsvr32(testModulePath(), unregister);
}

}  // namespace vobx::test

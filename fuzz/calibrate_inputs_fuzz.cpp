// The calibration's text inputs, the chart's corners and a reference file, over one fuzzed
// text: either a refusal (UsageError) or values that are all finite; anything else aborts.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/calibrate_inputs.h"
#include "tools/tool_errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        for (const vobx::tools::Point& p :
             vobx::tools::parseCorners("--corners", std::string(text))) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
                std::abort();
            }
        }
    } catch (const vobx::tools::UsageError&) {
    }
    try {
        for (const vobx::tools::Lab& lab : vobx::tools::parseReference(text, "fuzz")) {
            if (!std::isfinite(lab.L) || !std::isfinite(lab.a) || !std::isfinite(lab.b)) {
                std::abort();
            }
        }
    } catch (const vobx::tools::UsageError&) {
    }
    return 0;
}

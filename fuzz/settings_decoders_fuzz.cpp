// Every settings decoder over one fuzzed payload; a broken guarantee aborts like a crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tests/settings/decoder_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!vobx::settings::testing::exerciseSettingsDecoders(std::span(data, size))) {
        std::abort();
    }
    return 0;
}

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "tests/settings/decoder_exercise.h"

namespace vobx::settings {
namespace {

// Seeded random payloads of every length up to past the longest record, some starting with a
// valid record head so the deeper paths run too.
TEST(RandomPayloads, DecodersKeepTheirGuarantees) {
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    ConversionSettings valid;
    valid.correctionMatrix = 3;
    valid.demosaicMethod = 9;
    const std::vector<std::uint8_t> head = encodeCameraRecord(valid);
    for (int round = 0; round < 4000; ++round) {
        const std::size_t size = static_cast<std::size_t>(round % 420);
        std::vector<std::uint8_t> payload(size);
        for (auto& b : payload) {
            b = static_cast<std::uint8_t>(byte(random));
        }
        if (round % 3 == 0) {
            std::copy_n(head.begin(), std::min(size, head.size()), payload.begin());
        }
        ASSERT_TRUE(testing::exerciseSettingsDecoders(payload)) << "round " << round;
    }
}

}  // namespace
}  // namespace vobx::settings

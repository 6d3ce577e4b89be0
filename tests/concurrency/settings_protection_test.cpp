// The filter's settings protection, driven natively so ThreadSanitizer watches it: four setters
// toggle one setting each through ProtectedSettings (a change under SettingsHold with the matrix
// rebuilt, a tone change whose 16-bit table is built outside the lock), a stream thread converts
// through convertStream and a per-call thread through copyForCall and convertFrame; every frame
// equals one of the 16 combinations.

#include <vobx/colour.h>
#include <vobx/convert.h>
#include <vobx/convert_frame.h>
#include <vobx/tone.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "settings/protected_settings.h"
#include "tests/support/random_frame.h"
#include "tests/support/setting_combinations.h"

namespace vobx {
namespace {

using Combinations = test::SettingCombinations;
using settings::ProtectedSettings;
using settings::SettingsHold;

// The stream converts at least this many frames, and goes on until every setter has toggled
// its setting this many times and the frames showed more than one combination (or the frame
// bound is reached, which fails the test); the other threads run until the stream is done.
constexpr int kStreamFrames = 200;
constexpr int kToggles = 20;
constexpr int kFrameBound = 1000000;

TEST(SettingsProtection, ConversionsSeeWholeSettings) {
    const std::vector<std::uint8_t> input =
        test::randomBytes(Combinations::kWidth * Combinations::kHeight * 2, 31);
    const auto images = Combinations::images(input);

    ProtectedSettings p;
    {
        SettingsHold hold(p.lock);
        p.format = Combinations::format();
        p.settings.correctionMatrix = 14;
        p.settings.demosaicMethod = Combinations::kMethods[0];
        ASSERT_EQ(SetGamma(p.settings, p.tones, Combinations::kGammas[0], kToneSelector), kOk);
        ASSERT_TRUE(PrepareToneTable16(p.settings, p.tones, true));
        ASSERT_TRUE(RebuildColorMatrix(p.settings, p.table));
    }

    std::atomic<bool> stop{false};
    std::atomic<int> streamed{0}, called{0}, unexpected{0}, failures{0};
    std::array<std::atomic<int>, 16> seen{};
    std::array<std::atomic<int>, 4> toggles{};
    int setters = 0;
    const auto setter = [&](auto set) {
        return std::thread([&, set, count = &toggles[setters++]] {
            for (int i = 0; !stop; ++i) {
                if (!set(i & 1)) {
                    ++failures;
                }
                ++*count;
                // The lock is not fair: without a yield one thread may take it again and again.
                std::this_thread::yield();
            }
        });
    };
    const auto settled = [&](int frame) {
        if (frame < kStreamFrames) {
            return false;
        }
        const bool toggled = std::all_of(toggles.begin(), toggles.end(),
                                         [](const auto& n) { return n >= kToggles; });
        const auto shown =
            std::count_if(seen.begin(), seen.end(), [](const auto& n) { return n > 0; });
        return (toggled && shown > 1) || frame >= kFrameBound;
    };
    std::vector<std::thread> threads;
    threads.push_back(setter([&](int i) {
        SettingsHold hold(p.lock);
        p.settings.satU = p.settings.satV = Combinations::kSaturations[i];
        return RebuildColorMatrix(p.settings, p.table);
    }));
    threads.push_back(setter([&](int i) {
        ProtectedSettings::ToneSnapshot snapshot;
        {
            SettingsHold hold(p.lock);
            if (SetGamma(p.settings, p.tones, Combinations::kGammas[i], kToneSelector) != kOk) {
                return false;
            }
            snapshot = p.toneSnapshot(true);
        }
        p.installToneTable(snapshot);
        return snapshot.needed;
    }));
    threads.push_back(setter([&](int i) {
        SettingsHold hold(p.lock);
        p.settings.flipX = Combinations::kFlips[i];
        return true;
    }));
    threads.push_back(setter([&](int i) {
        SettingsHold hold(p.lock);
        p.settings.demosaicMethod = Combinations::kMethods[i];
        return true;
    }));
    threads.emplace_back([&] {
        std::vector<std::uint8_t> out(Combinations::kImageBytes);
        for (int frame = 0; !settled(frame); ++frame) {
            if (!p.convertStream(out.data(), input.data(), 32)) {
                ++failures;
            }
            const int combination = Combinations::match(images, out.data());
            if (combination < 0) {
                ++unexpected;
            } else {
                ++seen[combination];
            }
            ++streamed;
            std::this_thread::yield();
        }
        stop = true;
    });
    threads.emplace_back([&] {
        std::vector<std::uint8_t> out(Combinations::kImageBytes);
        while (!stop) {
            ProtectedSettings::CallCopy copy;
            p.copyForCall(copy);
            if (convertFrame(out.data(), input.data(), 32, copy.format, copy.settings, copy.table,
                             nullptr, nullptr) != kOk) {
                ++failures;
            }
            unexpected += Combinations::match(images, out.data()) < 0 ? 1 : 0;
            ++called;
            std::this_thread::yield();
        }
    });
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_LT(streamed.load(), kFrameBound);
    // The setters ran meanwhile: the stream saw more than one combination.
    EXPECT_GT(std::count_if(seen.begin(), seen.end(), [](const auto& n) { return n > 0; }), 1);
    EXPECT_GT(called.load(), 0);
}

}  // namespace
}  // namespace vobx

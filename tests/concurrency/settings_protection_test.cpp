// The filter's settings protection on the portable parts, natively so ThreadSanitizer can watch
// it: one lock held around each stream conversion and around every setter's own work (the
// matrix rebuilt); a tone setter's 16-bit table built outside the lock from a copy of the record
// and swapped in under it unless the record changed again; the per-call conversion's copies
// taken under the lock and converted outside it. Four setters toggle one setting each, a stream
// thread and a per-call thread convert; every frame equals one of the 16 combinations.

#include <vobx/colour.h>
#include <vobx/convert.h>
#include <vobx/convert_frame.h>
#include <vobx/tone.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/random_frame.h"
#include "tests/support/setting_combinations.h"

namespace vobx {
namespace {

using Combinations = test::SettingCombinations;

// The members the filter guards with its settings lock.
struct Guarded {
    std::mutex lock;
    std::uint64_t toneGeneration = 0;
    RawFrameFormat format = Combinations::format();
    ConversionSettings settings;
    ToneStore tones;
    CorrectionMatrixTable table;
};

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

    Guarded g;
    g.settings.correctionMatrix = 14;
    g.settings.demosaicMethod = Combinations::kMethods[0];
    ASSERT_EQ(SetGamma(g.settings, g.tones, Combinations::kGammas[0], kToneSelector), kOk);
    ASSERT_TRUE(PrepareToneTable16(g.settings, g.tones, true));
    ASSERT_TRUE(RebuildColorMatrix(g.settings, g.table));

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
        std::lock_guard lock(g.lock);
        g.settings.satU = g.settings.satV = Combinations::kSaturations[i];
        return RebuildColorMatrix(g.settings, g.table);
    }));
    threads.push_back(setter([&](int i) {
        ToneTable record;
        std::uint64_t generation;
        {
            std::lock_guard lock(g.lock);
            if (SetGamma(g.settings, g.tones, Combinations::kGammas[i], kToneSelector) != kOk) {
                return false;
            }
            record = *g.settings.toneTable8;
            generation = ++g.toneGeneration;
        }
        std::unique_ptr<std::uint16_t[]> table(new std::uint16_t[kToneTable16Entries]);
        if (!BuildToneTable16(table.get(), record, sizeof record, true)) {
            return false;
        }
        std::unique_ptr<std::uint16_t[]> previous;
        std::lock_guard lock(g.lock);
        if (generation == g.toneGeneration) {
            previous = g.tones.installTable16(g.settings, std::move(table));
        }
        return true;
    }));
    threads.push_back(setter([&](int i) {
        std::lock_guard lock(g.lock);
        g.settings.flipX = Combinations::kFlips[i];
        return true;
    }));
    threads.push_back(setter([&](int i) {
        std::lock_guard lock(g.lock);
        g.settings.demosaicMethod = Combinations::kMethods[i];
        return true;
    }));
    // The stream: the lock held across the conversion.
    threads.emplace_back([&] {
        std::vector<std::uint8_t> out(Combinations::kImageBytes);
        for (int frame = 0; !settled(frame); ++frame) {
            {
                std::lock_guard lock(g.lock);
                ConvertRawFrame(out.data(), input.data(), 32, g.format, g.settings);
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
    // The per-call conversion: copies under the lock, the conversion outside it.
    threads.emplace_back([&] {
        std::vector<std::uint8_t> out(Combinations::kImageBytes);
        while (!stop) {
            RawFrameFormat format;
            ConversionSettings settings;
            CorrectionMatrixTable table;
            ToneTable tone;
            {
                std::lock_guard lock(g.lock);
                format = g.format;
                settings = g.settings;
                table = g.table;
                tone = *g.settings.toneTable8;
                settings.toneTable8 = &tone;
            }
            if (convertFrame(out.data(), input.data(), 32, format, settings, table, nullptr,
                             nullptr) != kOk) {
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
    g.tones.release(g.settings);
}

}  // namespace
}  // namespace vobx

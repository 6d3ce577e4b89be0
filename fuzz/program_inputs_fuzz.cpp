// Fuzz target for what the command-line program reads from its user: the PGM header, the
// text of every option value, and the settings a command line builds (colour values,
// tone parameters and a tone table file of any content, checked against each other and
// made into a record for 8-bit and 16-bit frames). The first byte chooses the road.

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>

#include "tools/pgm.h"
#include "tools/settings_options.h"
#include "tools/tool_errors.h"

namespace {

using namespace vobx;
using namespace vobx::tools;

void check(bool promise) {
    if (!promise) {
        __builtin_trap();
    }
}

void pgmHeader(std::span<const std::uint8_t> bytes) {
    try {
        const PgmHeader h = parsePgmHeader(bytes);
        check(h.width > 0 && h.height > 0 && (h.maxval == 255 || h.maxval == 65535));
        check(h.dataOffset > 2 && h.dataOffset <= bytes.size());
    } catch (const UsageError&) {
    }
}

template <typename Parse>
void value(Parse parse, const std::string& text) {
    try {
        (void)parse("--flag", text);
    } catch (const UsageError& e) {
        // The message names the flag and quotes the text.
        check(std::string(e.what()).starts_with("--flag '" + text + "'"));
    }
}

void optionValues(const std::string& text) {
    if (text.find('\0') != std::string::npos) {
        return;  // no command-line argument holds one
    }
    value(parseMatrixIndex, text);
    value(parseCustomMatrix, text);
    value(parseToneParameter, text);
    value([](const std::string& f, const std::string& t) { check(parseGamma(f, t) > 0); }, text);
    value([](const std::string& f,
             const std::string& t) { check(std::isfinite(parseColourValue(f, t))); },
          text);
    value(
        [](const std::string& f, const std::string& t) {
            for (double v : parseColour(f, t)) {
                check(std::isfinite(v));
            }
        },
        text);
}

// The tone table file as the program opens it, from memory.
class MemoryFile {
  public:
    explicit MemoryFile(std::span<const std::uint8_t> bytes)
        : fd_(memfd_create("tone-table", MFD_CLOEXEC)) {
        check(fd_ >= 0);
        check(write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    }
    ~MemoryFile() { close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

  private:
    int fd_;
};

bool isSixteen(const RawFrameFormat& format) {
    return format.pixelFormat == kPixel16BigEndian || format.pixelFormat == kPixel16LittleEndian;
}

double colourOf(std::uint8_t b) {
    return (static_cast<int>(b) - 64) / 16.0;
}

void settings(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12) {
        return;
    }
    static constexpr int kMethods[] = {0, 1, 2, 3, 8, 9, 4, 7};
    SettingsOptions o;
    o.method = kMethods[bytes[0] & 7];
    o.flipX = (bytes[0] >> 3) & 1;
    o.flipY = (bytes[0] >> 4) & 1;
    const std::uint8_t given = bytes[1];
    if (given & 1) {
        o.matrixIndex = bytes[2] % 18;
    }
    if (given & 2) {
        o.customMatrix = FixedMatrix{static_cast<std::int16_t>(bytes[3] << 8 | bytes[4])};
    }
    if (given & 4) {
        o.saturation = colourOf(bytes[5]);
    }
    if (given & 8) {
        o.hue = colourOf(bytes[6]) * 30;
    }
    if (given & 16) {
        o.white = std::array<double, 3>{colourOf(bytes[5]), colourOf(bytes[6]), colourOf(bytes[7])};
    }
    if (given & 32) {
        o.gamma = static_cast<std::int32_t>(bytes[8]) * 3 - 40;
    }
    if (given & 64) {
        o.contrast = static_cast<std::int32_t>(bytes[9]) * 5 - 200;
    }
    if (given & 128) {
        o.brightness = (static_cast<std::int32_t>(bytes[10]) - 128) * 100;
    }
    const bool table = bytes[11] & 1;
    const MemoryFile file(bytes.subspan(12));
    if (table) {
        o.toneTableFile = file.path();
    }
    RawFrameFormat format{};
    format.width = 8;
    format.height = 4;
    format.pixelFormat = (bytes[11] >> 1) & 3;
    format.monochrome = (bytes[11] >> 3) & 1;
    try {
        const BuiltSettings built = buildSettings(o, format);
        check(built.settings.toneTable8 == nullptr ||
              built.settings.toneTable8 == built.tones->record());
        // A file alone sets the size; a tone parameter after it makes the record whole.
        const bool parameters = given & (32 | 64 | 128);
        if (table) {
            check(built.settings.toneTableSize ==
                  (bytes.size() - 12 == 256 && !parameters ? 256 : 268));
        }
        if (isSixteen(format) && built.settings.toneTableSize != 0) {
            check(built.settings.toneTable16 == built.tones->table16() &&
                  built.settings.toneTable16 != nullptr);
        }
    } catch (const UsageError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    switch (data[0] % 3) {
        case 0:
            pgmHeader(rest);
            break;
        case 1:
            optionValues(std::string(rest.begin(), rest.end()));
            break;
        default:
            settings(rest);
            break;
    }
    return 0;
}

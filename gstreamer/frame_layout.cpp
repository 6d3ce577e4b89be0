/*
 * Maps caps format names to an InputLayout and derives from it row sizes, the pixel format code,
 * the permitted outputs and the copying that turns a buffer into rows the conversion can read. The
 * functions share no state beyond constant tables, so the InputLayout carries every decision from
 * one to the next. Fields given beside the name have to be applied before sizes or codes are asked
 * for, because both depend on the layout. Staging and padding to even sides come before the
 * conversion; channel reordering, opacity, padding and 64-bit widening work on the pixels it has
 * written.
 */
#include "gstreamer/frame_layout.h"

#include <vobx/records.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace vobx::gstreamer {
namespace {

// A phase reduced to two flags: whether the first row is the one holding blue, and whether its
// first sample is green. For "gbrg" the first row runs green, blue, so both are 1; for "rggb" it
// runs red, green, so both are 0.
struct Phase {
    std::string_view name;
    int firstRowBlue;
    int firstPixelGreen;
};

// The colours of the first two samples of the first row name the phase.
constexpr std::array<Phase, 4> kPhases{{
    {"bggr", 1, 0},
    {"gbrg", 1, 1},
    {"grbg", 0, 1},
    {"rggb", 0, 0},
}};

// What may follow the four phase letters, matched as a whole. "12p", "10p" and "10m" are absent
// because inputLayoutOf settles them before it searches this table, two of them by the caller's
// PackedName.
struct Suffix {
    std::string_view name;
    SampleLayout layout;
    int bits;
};

// Word formats without a byte-order suffix are little-endian, as the sources that use
// them deliver.
constexpr std::array<Suffix, 15> kSuffixes{{
    {"", SampleLayout::k8, 8},
    {"10le", SampleLayout::k16Little, 10},
    {"12le", SampleLayout::k16Little, 12},
    {"14le", SampleLayout::k16Little, 14},
    {"16le", SampleLayout::k16Little, 16},
    {"10be", SampleLayout::k16Big, 10},
    {"12be", SampleLayout::k16Big, 12},
    {"14be", SampleLayout::k16Big, 14},
    {"16be", SampleLayout::k16Big, 16},
    {"10", SampleLayout::k16Little, 10},
    {"12", SampleLayout::k16Little, 12},
    {"14", SampleLayout::k16Little, 14},
    {"16", SampleLayout::k16Little, 16},
    {"12m", SampleLayout::kMipi12, 12},
    {"12sp", SampleLayout::kGige12, 12},
}};

// The layouts whose samples already occupy 16-bit words. Only these can need widening in place of
// unpacking, and only these accept bpp and endianness fields.
bool isWords(SampleLayout layout) {
    return layout == SampleLayout::k16Little || layout == SampleLayout::k16Big;
}

bool isPacked12(SampleLayout layout) {
    return layout == SampleLayout::kMipi12 || layout == SampleLayout::kGige12 ||
           layout == SampleLayout::kPfnc12;
}

bool isPacked10(SampleLayout layout) {
    return layout == SampleLayout::kMipi10 || layout == SampleLayout::kPfnc10;
}

// The numbers are not contiguous: 4 to 7 are refused, so a range test would not do here.
bool isDemosaicMethod(int method) {
    return method == 0 || method == 1 || method == 2 || method == 3 || method == 8 || method == 9;
}

// Writes byte by byte, low byte first, so unpacked rows match the little-endian pixel format code
// on a host of either byte order.
void putLittle(std::uint8_t* out, std::uint16_t value) {
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t swapped(std::uint16_t v) {
    // The operand is promoted to int, so the shift leaves bits above the sixteenth, which the cast
    // drops: 0x1234 gives 0x341200 | 0x12, cut to 0x3412.
    return static_cast<std::uint16_t>(v << 8 | v >> 8);
}

// Words are read and written in the host's order, swapped when the stored order differs,
// so that the loop is a few vector operations a block.
template <bool swap>
void widenRow(const std::uint8_t* in, std::uint8_t* out, int width, int bits) {
    // Bits above the sample must go before widening: with 10 bits, a stray bit 10 would be shifted
    // down by 4 to bit 6 and be ORed into the sample itself. The unsigned 1 keeps the shift valid
    // up to 16 bits.
    const auto mask = static_cast<std::uint16_t>((1u << bits) - 1);
    const int up = 16 - bits;
    // Negative below 8 bits, where the shift would be undefined, so `bits` must be 8 to 16. For 10
    // bits the shifts are 6 and 4: 0x201 becomes 0x8040 | 0x20 = 0x8060, and 0x3ff becomes 0xffff.
    const int down = 2 * bits - 16;
    for (int x = 0; x < width; ++x) {
        std::uint16_t v;
        // memcpy rather than a pointer cast, since the row may start at an odd address.
        std::memcpy(&v, in + 2 * x, 2);
        v = static_cast<std::uint16_t>((swap ? swapped(v) : v) & mask);
        auto wide = static_cast<std::uint16_t>(v << up | v >> down);
        // Swapped back, so the row leaves in the byte order it came in and conversionPixelFormat
        // still describes it.
        wide = swap ? swapped(wide) : wide;
        std::memcpy(out + 2 * x, &wide, 2);
    }
}

// Unpacks two 12-bit samples from each three bytes. Both layouts place the second sample alike and
// differ only in the first: bytes ab cd ef give 0xabd then 0xefc, or 0xdab then 0xefc with `pfnc`.
// The width must be even, because the last step reads a whole group and writes two words.
template <bool pfnc>
void unpackRow(const std::uint8_t* in, std::uint8_t* out, int width) {
    for (int x = 0; x < width; x += 2) {
        const std::uint8_t* g = in + 3 * (x / 2);
        const unsigned first = pfnc ? ((g[1] & 15u) << 8 | g[0]) : (g[0] << 4 | (g[1] & 15u));
        const unsigned second = g[2] << 4 | g[1] >> 4;
        putLittle(out + 2 * x, widenedSample(first, 12));
        putLittle(out + 2 * x + 2, widenedSample(second, 12));
    }
}

// Unpacks four 10-bit samples from each five bytes, in whole groups, so a width that is not a
// multiple of 4 would read and write past the row; widthMultiple states that rule.
template <bool pfnc>
void unpack10Row(const std::uint8_t* in, std::uint8_t* out, int width) {
    for (int x = 0; x < width; x += 4) {
        const std::uint8_t* g = in + 5 * (x / 4);
        unsigned v[4];
        if (pfnc) {
            // The samples lie end to end, so the split moves two bits per byte: 8 + 2 bits, then 6
            // + 4, 4 + 6 and 2 + 8. Each low part is the top of one byte, and each high part the
            // bottom of the next.
            v[0] = g[0] | (g[1] & 3u) << 8;
            v[1] = g[1] >> 2 | (g[2] & 15u) << 6;
            v[2] = g[2] >> 4 | (g[3] & 63u) << 4;
            v[3] = g[3] >> 6 | unsigned{g[4]} << 2;
        } else {
            for (int k = 0; k < 4; ++k) {
                // The fifth byte holds the low pairs, the first sample's lowest. With a fifth byte
                // of 0xe4 (binary 11 10 01 00), sample k gets low bits k, so four high bytes of
                // 0x80 give 0x200, 0x201, 0x202 and 0x203.
                v[k] = unsigned{g[k]} << 2 | (g[4] >> (2 * k) & 3u);
            }
        }
        for (int k = 0; k < 4; ++k) {
            putLittle(out + 2 * (x + k), widenedSample(v[k], 10));
        }
    }
}

}  // namespace

// `value` must fit in `bits`, since higher bits would be shifted into the sample. At 12 bits 0xabc
// becomes 0xabc0 | 0xa = 0xabca; at 8 bits the byte is doubled, and at 16 the right shift yields 0
// and the value stays as it is.
std::uint16_t widenedSample(unsigned value, int bits) {
    return static_cast<std::uint16_t>((value << (16 - bits)) | (value >> (2 * bits - 16)));
}

std::optional<InputLayout> inputLayoutOf(std::string_view media, std::string_view format,
                                         PackedName twelveP) {
    if (media == "video/x-raw") {
        InputLayout mono;
        mono.monochrome = true;
        if (format == "GRAY8") {
            return mono;
        }
        if (format == "GRAY16_LE" || format == "GRAY16_BE") {
            mono.layout = format == "GRAY16_LE" ? SampleLayout::k16Little : SampleLayout::k16Big;
            mono.bits = 16;
            return mono;
        }
        return std::nullopt;
    }
    // The length test also protects substr(4) below, which throws std::out_of_range on a shorter
    // name.
    if (media != "video/x-bayer" || format.size() < 4) {
        return std::nullopt;
    }
    for (const Phase& phase : kPhases) {
        if (format.substr(0, 4) != phase.name) {
            continue;
        }
        InputLayout colour;
        colour.firstRowBlue = phase.firstRowBlue;
        colour.firstPixelGreen = phase.firstPixelGreen;
        const std::string_view suffix = format.substr(4);
        const bool pfnc = twelveP == PackedName::kPfnc;
        if (suffix == "12p") {
            colour.layout = pfnc ? SampleLayout::kPfnc12 : SampleLayout::kMipi12;
            colour.bits = 12;
            return colour;
        }
        if (suffix == "10p" || suffix == "10m") {
            // Only "10p" follows the caller's choice; "10m" means the MIPI layout whatever
            // `twelveP` says.
            colour.layout = pfnc && suffix == "10p" ? SampleLayout::kPfnc10 : SampleLayout::kMipi10;
            colour.bits = 10;
            return colour;
        }
        // An empty suffix matches the first entry, so a bare "bggr" is 8-bit. An unknown suffix
        // matches nothing here, and as no other phase fits the name either, the search ends with
        // no layout.
        for (const Suffix& s : kSuffixes) {
            if (suffix == s.name) {
                colour.layout = s.layout;
                colour.bits = s.bits;
                return colour;
            }
        }
    }
    return std::nullopt;
}

// Fields are ignored, with success, for formats they do not concern: monochrome, non-word layouts,
// and names that already state their byte order.
bool applyWordFields(std::string_view format, std::optional<int> bpp, std::optional<int> endianness,
                     InputLayout& input) {
    if (input.monochrome || !isWords(input.layout) || format.ends_with("le") ||
        format.ends_with("be")) {
        return true;
    }
    // Changes are gathered in a copy, so a valid bpp followed by a bad endianness leaves `input`
    // untouched.
    InputLayout given = input;
    if (bpp) {
        // The field may narrow the named depth but not exceed it: "bggr16" with bpp 12 becomes
        // 12-bit, while "bggr12" with bpp 16 is refused.
        if (*bpp <= 8 || *bpp > input.bits) {
            return false;
        }
        given.bits = *bpp;
    }
    if (endianness) {
        if (*endianness != 1234 && *endianness != 4321) {
            return false;
        }
        given.layout = *endianness == 1234 ? SampleLayout::k16Little : SampleLayout::k16Big;
    }
    input = given;
    return true;
}

std::int32_t conversionPixelFormat(const InputLayout& input) {
    switch (input.layout) {
        case SampleLayout::k8:
            return kPixel8;
        case SampleLayout::k16Big:
            return kPixel16BigEndian;
        case SampleLayout::kMipi12:
            return kPixel12Packed;
        case SampleLayout::k16Little:
        case SampleLayout::kGige12:
        case SampleLayout::kPfnc12:
        case SampleLayout::kMipi10:
        case SampleLayout::kPfnc10:
            break;
    }
    return kPixel16LittleEndian;
}

// Divides before multiplying, so a partial group is dropped and the width must fill whole groups.
// For 640 samples: 640 bytes at 8 bits, 800 for 10-bit packing, 960 for 12-bit packing and 1280
// for words.
std::size_t storedRowBytes(const InputLayout& input, int width) {
    const auto w = static_cast<std::size_t>(width);
    if (input.layout == SampleLayout::k8) {
        return w;
    }
    if (isPacked10(input.layout)) {
        return w / 4 * 5;
    }
    return isPacked12(input.layout) ? w / 2 * 3 : 2 * w;
}

// Follows the format after staging, so it can exceed the stored size: 640 GigE samples take 960
// bytes in the buffer and 1280 here.
std::size_t conversionRowBytes(const InputLayout& input, int width) {
    const auto w = static_cast<std::size_t>(width);
    switch (conversionPixelFormat(input)) {
        case kPixel8:
            return w;
        case kPixel12Packed:
            return w / 2 * 3;
        default:
            return 2 * w;
    }
}

// Full 16-bit words, 8-bit samples and MIPI 12-bit rows are left out because stageRows would
// merely copy them; the same holds for N-bit words widened by table.
bool alwaysStaged(const InputLayout& input, Widening widening) {
    return (isWords(input.layout) && input.bits < 16 && widening == Widening::kInRows) ||
           input.layout == SampleLayout::kGige12 || input.layout == SampleLayout::kPfnc12 ||
           isPacked10(input.layout);
}

std::optional<OutputKind> outputKindOf(std::string_view format) {
    struct Name {
        std::string_view name;
        OutputKind kind;
    };
    constexpr Name kNames[] = {
        {"BGR", OutputKind::kBgr},   {"BGRx", OutputKind::kBgrx},
        {"BGRA", OutputKind::kBgra}, {"GRAY8", OutputKind::kGray8},
        {"RGB", OutputKind::kRgb},   {"RGBx", OutputKind::kRgbx},
        {"RGBA", OutputKind::kRgba}, {"xRGB", OutputKind::kXrgb},
        {"ARGB", OutputKind::kArgb}, {"BGRA64_LE", OutputKind::kBgra64},
    };
    for (const Name& n : kNames) {
        if (format == n.name) {
            return n.kind;
        }
    }
    return std::nullopt;
}

int conversionDepth(OutputKind kind) {
    switch (kind) {
        case OutputKind::kBgr:
        case OutputKind::kRgb:
            return 24;
        case OutputKind::kGray8:
            return 8;
        case OutputKind::kBgra64:
            return 48;
        case OutputKind::kBgrx:
        case OutputKind::kBgra:
        case OutputKind::kRgbx:
        case OutputKind::kRgba:
        case OutputKind::kXrgb:
        case OutputKind::kArgb:
            break;
    }
    return 32;
}

// Judged by the staged format, so layouts unpacked to words can give BGRA64, whereas MIPI 12-bit
// input, which stays packed, cannot. The method is not consulted for monochrome frames, and GRAY8
// output is refused for colour ones.
bool canProduce(const InputLayout& input, int method, OutputKind kind) {
    const std::int32_t pixelFormat = conversionPixelFormat(input);
    const bool words = pixelFormat == kPixel16BigEndian || pixelFormat == kPixel16LittleEndian;
    if (input.monochrome) {
        return kind != OutputKind::kBgra64 || words;
    }
    if (!isDemosaicMethod(method) || kind == OutputKind::kGray8) {
        return false;
    }
    if (method == 9) {
        // The four-plane method writes 32-bit pixels from 8-bit samples only.
        return conversionDepth(kind) == 32 && pixelFormat == kPixel8;
    }
    return kind != OutputKind::kBgra64 || words;
}

MinimumSize minimumSize(bool monochrome, int method) {
    if (monochrome) {
        return {1, 1, 1};
    }
    if (method == 1) {
        return {4, 2, 2};
    }
    if (method == 3) {
        return {4, 4, 2};
    }
    return {2, 2, 2};
}

int evenSide(int side) {
    return side + (side & 1);
}

void padToEven(const InputLayout& input, int width, int height, const std::uint8_t* in,
               std::size_t inStride, std::uint8_t* out) {
    // One byte or one word per sample; packed layouts do not fit this, and inputLayoutOf gives
    // none to a monochrome format.
    const std::size_t sample = input.layout == SampleLayout::k8 ? 1 : 2;
    const std::size_t rowBytes = sample * static_cast<std::size_t>(width);
    const std::size_t outStride = sample * static_cast<std::size_t>(evenSide(width));
    for (int y = 0; y < evenSide(height); ++y, out += outStride) {
        // Clamping the row index repeats the last row. A 5 x 3 frame of bytes becomes 6 x 4:
        // output row 3 reads input row 2, and each row's sixth byte copies its fifth.
        const std::uint8_t* row = in + static_cast<std::size_t>(std::min(y, height - 1)) * inStride;
        std::memcpy(out, row, rowBytes);
        if (outStride != rowBytes) {
            std::memcpy(out + rowBytes, row + rowBytes - sample, sample);
        }
    }
}

int widthMultiple(const InputLayout& input) {
    return isPacked10(input.layout) ? 4 : 1;
}

std::optional<std::string> geometryProblem(bool monochrome, int method, int width, int height) {
    const MinimumSize least = minimumSize(monochrome, method);
    // With the monochrome step of 1 both remainders are 0, which leaves only the minimum of one
    // sample and one row. Zero or negative sides fail the minimum test.
    if (width % least.step != 0 || height % least.step != 0 || width < least.width ||
        height < least.height) {
        return std::to_string(width) + " x " + std::to_string(height) +
               " frames cannot be converted: width and height must be even, at least " +
               std::to_string(least.width) + " x " + std::to_string(least.height) +
               (monochrome ? " for monochrome frames"
                           : " for demosaic method " + std::to_string(method));
    }
    return std::nullopt;
}

// For 8-bit samples, width 6 and height 4: 32 bytes give stride 8, 24 bytes give 6, 40 bytes give
// 10, and 42 bytes give nothing, not being a multiple of 4 rows.
std::optional<std::size_t> implicitStride(const InputLayout& input, int width, int height,
                                          std::size_t size) {
    const std::size_t rounded = static_cast<std::size_t>(width + 3) / 4 * 4;
    const std::size_t padded = storedRowBytes(input, static_cast<int>(rounded));
    const std::size_t tight = storedRowBytes(input, width);
    const auto rows = static_cast<std::size_t>(height);
    if (size == padded * rows) {
        return padded;
    }
    if (size == tight * rows) {
        return tight;
    }
    // Rows as a driver pads them (its bytes per line), the buffer holding nothing else.
    if (rows != 0 && size % rows == 0 && size / rows >= tight) {
        return size / rows;
    }
    return std::nullopt;
}

bool rowsFit(std::size_t size, std::size_t offset, std::size_t stride, std::size_t rowBytes,
             int rows) {
    // Ruling out an offset beyond the size keeps the unsigned subtraction below from wrapping.
    if (rows < 1 || stride < rowBytes || offset > size) {
        return false;
    }
    const std::size_t after = size - offset;  // bytes from the first row on
    const auto gaps = static_cast<std::size_t>(rows - 1);
    // Dividing first proves that gaps * stride does not exceed `after`, so the product cannot
    // overflow nor the difference wrap. The last row needs only its own bytes, not a full stride:
    // 4 rows of 20 bytes at stride 24 fit in 3 * 24 + 20 = 92 bytes. A zero stride gets this far
    // only with zero rowBytes, and must not be divided by.
    return (stride == 0 || after / stride >= gaps) && after - gaps * stride >= rowBytes;
}

void stageRows(const InputLayout& input, int width, int height, const std::uint8_t* in,
               std::size_t inStride, std::uint8_t* out, Widening widening) {
    const std::size_t outStride = conversionRowBytes(input, width);
    for (int y = 0; y < height; ++y, in += inStride, out += outStride) {
        switch (input.layout) {
            case SampleLayout::k16Little:
            case SampleLayout::k16Big:
                if (input.bits < 16 && widening == Widening::kInRows) {
                    // True when stored and host order agree, both big or both little, so no swap
                    // is needed.
                    if ((input.layout == SampleLayout::k16Big) ==
                        (std::endian::native == std::endian::big)) {
                        widenRow<false>(in, out, width, input.bits);
                    } else {
                        widenRow<true>(in, out, width, input.bits);
                    }
                    break;
                }
                [[fallthrough]];
            case SampleLayout::k8:
            case SampleLayout::kMipi12:
                // The output row size serves as the copy length because for these layouts the
                // stored and the converted row are equally long. N-bit words meant for the table
                // arrive here unwidened.
                std::memcpy(out, in, outStride);
                break;
            case SampleLayout::kGige12:
                unpackRow<false>(in, out, width);
                break;
            case SampleLayout::kPfnc12:
                unpackRow<true>(in, out, width);
                break;
            case SampleLayout::kMipi10:
                unpack10Row<false>(in, out, width);
                break;
            case SampleLayout::kPfnc10:
                unpack10Row<true>(in, out, width);
                break;
        }
    }
}

// Works in place and must run once per frame, since a second pass would swap red and blue back for
// the red-first kinds with red and blue exchanged. Row padding is not touched.
void reorderChannels(OutputKind kind, std::uint8_t* image, int width, int height,
                     std::size_t stride) {
    for (int y = 0; y < height; ++y, image += stride) {
        for (int x = 0; x < width; ++x) {
            switch (kind) {
                case OutputKind::kRgb:
                    std::swap(image[3 * x], image[3 * x + 2]);
                    break;
                case OutputKind::kRgbx:
                case OutputKind::kRgba:
                    std::swap(image[4 * x], image[4 * x + 2]);
                    image[4 * x + 3] = 255;
                    break;
                case OutputKind::kXrgb:
                case OutputKind::kArgb: {
                    std::uint8_t* p = image + 4 * x;
                    // Blue is saved because its byte is overwritten first: 10, 20, 30 and any
                    // fourth byte become 255, 30, 20, 10.
                    const std::uint8_t b = p[0];
                    p[0] = 255;
                    std::swap(p[1], p[2]);  // green to byte 2, red to byte 1
                    p[3] = b;
                    break;
                }
                case OutputKind::kBgr:
                case OutputKind::kBgrx:
                case OutputKind::kBgra:
                case OutputKind::kGray8:
                case OutputKind::kBgra64:
                    // The kind is the same for every pixel, so the first one already ends the
                    // whole pass.
                    return;
            }
        }
    }
}

void setOpaque(std::uint8_t* image, int width, int height, std::size_t stride) {
    // The fourth byte of a pixel read as a host-order word: ORed in four pixels at a time,
    // which keeps the pass as fast as the memory.
    using Block = std::uint32_t __attribute__((vector_size(16)));
    // The byte at the highest address is the top byte of a little-endian word but the lowest of a
    // big-endian one.
    constexpr std::uint32_t kFourth =
        std::endian::native == std::endian::little ? 0xff000000u : 0x000000ffu;
    constexpr Block kFourths{kFourth, kFourth, kFourth, kFourth};
    for (int y = 0; y < height; ++y, image += stride) {
        int x = 0;
        // Whole blocks of four only; at width 6 the loop below finishes the last two pixels, so
        // row padding is never written. The memcpy calls allow rows that are not 16-byte aligned.
        for (; x + 4 <= width; x += 4) {
            Block b;
            std::memcpy(&b, image + 4 * x, sizeof b);
            b |= kFourths;
            std::memcpy(image + 4 * x, &b, sizeof b);
        }
        for (; x < width; ++x) {
            image[4 * x + 3] = 255;
        }
    }
}

// `stride` must not be less than `rowBytes`, or the unsigned length would wrap. The last row is
// cleared to its full stride as well, so the image must span height * stride bytes, more than
// rowsFit demands.
void clearPadding(std::uint8_t* image, std::size_t rowBytes, int height, std::size_t stride) {
    if (stride == rowBytes) {
        return;
    }
    for (int y = 0; y < height; ++y, image += stride) {
        std::memset(image + rowBytes, 0, stride - rowBytes);
    }
}

void widenTo64(const std::uint8_t* from, std::size_t fromStride, std::uint8_t* to,
               std::size_t toStride, int width, int height) {
    // Both bytes are equal, so copying the word in host order gives the same result on any host.
    constexpr std::uint16_t kOpaque = 0xffff;
    for (int y = 0; y < height; ++y, from += fromStride, to += toStride) {
        for (int x = 0; x < width; ++x) {
            // Six bytes of colour move from offset 6x to 8x, so pixel 2 goes from byte 12 to byte
            // 16 with its fourth word at 22. The buffers must be separate: in a shared one,
            // writing a pixel would overwrite the source of the next.
            std::memcpy(to + 8 * x, from + 6 * x, 6);
            std::memcpy(to + 8 * x + 6, &kOpaque, 2);
        }
    }
}

}  // namespace vobx::gstreamer

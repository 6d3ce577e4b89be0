/*
 * Predicts, pixel by pixel, the buffer a conversion kernel should leave behind. expectedOutput
 * decodes the input into a grid of ints, then follows the kernel's road: either it interpolates in
 * frame order and moves the finished pixels, or it places the samples first and interpolates in
 * buffer order with a recomputed phase. The two orders give different pixels wherever a rule
 * favours one side, so the choice matters. The result is written over the buffer's earlier
 * content, and bytes that no step writes keep their old value.
 */
#include "tests/support/reference.h"

#include <stdexcept>
#include <string>

#include <vobx/records.h>

namespace vobx::test {

// Green sites form a checkerboard and the other sites take the colour of their row. With F = 1 and
// A = 0, site (0, 0) is blue, (1, 0) and (0, 1) are green, and (1, 1) is red.
int siteColour(int F, int A, int x, int y) {
    const bool green = ((x + y) % 2 == 0) == (A != 0);
    if (green) {
        return 1;
    }
    const bool blueRow = (y % 2 == 0) == (F != 0);
    return blueRow ? 0 : 2;
}

// Packed input holds two samples in three bytes, so a 4 by 2 frame takes 3 * 8 / 2 = 12 bytes. The
// product comes before the division so that nothing is lost for an even sample count. Buffer input
// has no frame of its own and counts as 0.
std::size_t inputBytes(InputKind input, int width, int height) {
    const std::size_t samples = static_cast<std::size_t>(width) * height;
    switch (input) {
        case InputKind::k8:
            return samples;
        case InputKind::k16:
            return 2 * samples;
        case InputKind::kPacked:
            return 3 * samples / 2;
        case InputKind::kBuffer:
            break;
    }
    return 0;
}

namespace {

int readSample(InputKind input, Reading reading, const KernelCall& c, const std::uint8_t* row,
               int x) {
    switch (input) {
        case InputKind::k8: {
            const int v = row[x];
            return c.table8 ? c.table8[v] : v;
        }
        case InputKind::k16: {
            const int b0 = row[2 * x];
            const int b1 = row[2 * x + 1];
            if (c.table16) {
                // The table index takes the first byte as the low one whatever bigEndian says:
                // bytes 0x12, 0x34 look up entry 0x3412. Byte order therefore matters only without
                // a table.
                const int entry = c.table16[b0 | (b1 << 8)];
                return reading == Reading::kWide ? entry : entry >> 8;
            }
            const int value = c.bigEndian ? (b0 << 8) | b1 : b0 | (b1 << 8);
            // A narrow reading keeps the most significant byte, so 0x1234 gives 0x12.
            return reading == Reading::kWide ? value : value >> 8;
        }
        case InputKind::kPacked: {
            // Samples 2n and 2n + 1 share one three-byte group. Sample 5 belongs to the group at
            // byte 6 and is read from byte 7, or from byte 8 with kNarrowPacked02.
            const std::uint8_t* group = row + 3 * (x / 2);
            const int second = reading == Reading::kNarrowPacked02 ? 2 : 1;
            const int v = (x % 2 == 0) ? group[0] : group[second];
            return c.table8 ? c.table8[v] : v;
        }
        case InputKind::kBuffer:
            break;
    }
    throw std::logic_error("no samples to read");
}

std::size_t rowBytes(InputKind input, int width) {
    return inputBytes(input, width, 1);
}

}  // namespace

Values frameValues(InputKind input, Reading reading, const KernelCall& c) {
    Values frame(c.width, c.height);
    for (int i = 0; i < c.height; ++i) {
        // Interlaced input stores the even rows first. With height 6, picture row 4 is stored row
        // 2 and picture row 3 is stored row 3 + 1 = 4. The height must be even, or the two halves
        // would overlap.
        const int stored = !c.interlaced ? i : (i % 2 == 0 ? i / 2 : c.height / 2 + i / 2);
        const std::uint8_t* row = c.in + stored * rowBytes(input, c.width);
        for (int x = 0; x < c.width; ++x) {
            frame.at(x, i) = readSample(input, reading, c, row, x);
        }
    }
    return frame;
}

Values placeValues(const Values& frame, int flipX, int flipV) {
    Values placed(frame.width, frame.height);
    for (int i = 0; i < frame.height; ++i) {
        for (int j = 0; j < frame.width; ++j) {
            placed.at(flipX ? frame.width - 1 - j : j, flipV ? i : frame.height - 1 - i) =
                frame.at(j, i);
        }
    }
    return placed;
}

// Takes missing colours from the left and upper neighbours only, so the result depends on the
// orientation of the grid. It needs at least two columns and two rows.
Pixels fastRule(const Values& s, int F, int A) {
    Pixels out(s.width, s.height);
    for (int r = 0; r < s.height; ++r) {
        for (int c = 0; c < s.width; ++c) {
            // On the first row or column, index 1 replaces the missing index -1. Both are odd, so
            // the substitute site has the same colour as the missing one would have.
            const int ro = r >= 1 ? r - 1 : 1;
            const int co = c >= 1 ? c - 1 : 1;
            const int colour = siteColour(F, A, c, r);
            std::array<int, 3> p{};
            if (colour == 1) {
                // Beside a green site the row holds one of blue (0) and red (2) and the column
                // holds the other, hence 2 - rowColour.
                const int rowColour = siteColour(F, A, co, r);
                p[1] = s.at(c, r);
                p[rowColour] = s.at(co, r);
                p[2 - rowColour] = s.at(c, ro);
            } else {
                p[colour] = s.at(c, r);
                p[2 - colour] = s.at(co, ro);
                // Green normally comes from the left. In column 0 it comes from above, except at
                // the top corner, which takes it from column 1.
                p[1] = (c == 0 && r >= 1) ? s.at(0, ro) : s.at(co, r);
            }
            out.at(c, r) = p;
        }
    }
    return out;
}

Pixels greyPixels(const Values& s) {
    Pixels out(s.width, s.height);
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            const int v = s.at(x, y);
            out.at(x, y) = {v, v, v};
        }
    }
    return out;
}

namespace {

// 48-bit output stores two bytes per channel, low byte first: 0x1234 in channel 2 puts 0x34 in
// byte 4 and 0x12 in byte 5. Other depths keep just the low byte, so values must already lie in
// 0..255.
void storeChannel(std::uint8_t* p, int depth, int channel, int v) {
    if (depth == 48) {
        p[2 * channel] = static_cast<std::uint8_t>(v & 0xff);
        p[2 * channel + 1] = static_cast<std::uint8_t>(v >> 8);
    } else {
        p[channel] = static_cast<std::uint8_t>(v);
    }
}

std::uint8_t* pixel(std::vector<std::uint8_t>& buffer, int depth, int width, int x, int y) {
    return buffer.data() + y * outputStride(width, depth) + x * (depth / 8);
}

}  // namespace

std::vector<std::uint8_t> writePixels(std::vector<std::uint8_t> buffer, int depth,
                                      const Pixels& picture, bool allFour) {
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            std::uint8_t* p = pixel(buffer, depth, picture.width, x, y);
            const auto& v = picture.at(x, y);
            // An 8-bit pixel has a single byte, taken from the green channel; in a grey picture
            // all three channels are equal.
            if (depth == 8) {
                p[0] = static_cast<std::uint8_t>(v[1]);
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                storeChannel(p, depth, c, v[c]);
            }
            if (allFour && depth == 32) {
                p[3] = static_cast<std::uint8_t>(v[1]);
            }
        }
    }
    return buffer;
}

std::vector<std::uint8_t> writePlaced(std::vector<std::uint8_t> buffer, int depth,
                                      const Values& placed, int F, int A) {
    for (int y = 0; y < placed.height; ++y) {
        for (int x = 0; x < placed.width; ++x) {
            storeChannel(pixel(buffer, depth, placed.width, x, y), depth, siteColour(F, A, x, y),
                         placed.at(x, y));
        }
    }
    return buffer;
}

namespace {

// Phase of buffer pixel (0, 0) after placement, read off the placement itself: for even
// sizes buffer row 0 shows frame row 0 or 1, buffer column 0 frame column 0 or 1.
std::array<int, 2> bufferPhaseOf(int F, int A, int flipX, int flipV) {
    // Only parity matters here. Without the vertical flip, buffer row 0 shows the last frame row,
    // which is odd for an even height, so row 1 stands in for it; a mirrored column works the same
    // way.
    const int i = flipV ? 0 : 1;
    const int j = flipX ? 1 : 0;
    const int blueRow = ((i % 2 == 0) == (F != 0)) ? 1 : 0;
    // With F = 1, A = 0, flipX = 1 and flipV = 0, the site is (1, 1), which is red, so the result
    // is {0, 0}.
    return {blueRow, siteColour(F, A, j, i) == 1 ? 1 : 0};
}

}  // namespace

std::vector<std::uint8_t> expectedOutput(const KernelInfo& k, const KernelCall& c,
                                         std::vector<std::uint8_t> before) {
    // A direct kernel that carries a table is modelled like the two-pass road: samples go through
    // the table and are placed before any interpolation.
    const bool twoPass = k.road == Road::kTwoPass || k.road == Road::kPlacement ||
                         (k.road == Road::kDirect && (c.table8 || c.table16));
    // The depth decides first: 48-bit output needs full 16-bit samples. Bytes 0 and 2 of a packed
    // group are read only in a single pass to 8-bit output.
    const Reading reading = k.depth == 48 ? Reading::kWide
                            : (k.input == InputKind::kPacked && k.depth == 8 && !twoPass)
                                ? Reading::kNarrowPacked02
                                : Reading::kNarrow;
    const Values frame = frameValues(k.input, reading, c);
    const Values placed = placeValues(frame, c.flipX, c.flipV);
    const std::string name(k.name);

    // A negative method means placement without interpolation: each sample goes into its own
    // colour channel and the other channels keep their old content.
    if (k.road == Road::kPlacement && k.method < 0) {
        const auto phase = bufferPhaseOf(c.firstRowBlue, c.firstPixelGreen, c.flipX, c.flipV);
        return writePlaced(std::move(before), k.depth, placed, phase[0], phase[1]);
    }
    switch (k.method) {
        case 0:
            // Only the kernel with this name is expected to fill the fourth byte; for the others
            // it keeps its old value.
            return writePixels(std::move(before), k.depth, greyPixels(placed), name == "Grey8To32");
        case 1: {
            // The single-pass road interpolates before moving. After a mirror, the left neighbour
            // in the buffer is the right neighbour in the frame, so fastRule would pick other
            // samples if the order were swapped.
            if (!twoPass) {
                Pixels source = fastRule(frame, c.firstRowBlue, c.firstPixelGreen);
                Pixels moved(c.width, c.height);
                for (int y = 0; y < c.height; ++y) {
                    for (int x = 0; x < c.width; ++x) {
                        moved.at(c.flipX ? c.width - 1 - x : x, c.flipV ? y : c.height - 1 - y) =
                            source.at(x, y);
                    }
                }
                return writePixels(std::move(before), k.depth, moved);
            }
            const auto phase = bufferPhaseOf(c.firstRowBlue, c.firstPixelGreen, c.flipX, c.flipV);
            return writePixels(std::move(before), k.depth, fastRule(placed, phase[0], phase[1]));
        }
        case 2: {
            if (!twoPass) {
                const bool halveBlueCorners = k.input == InputKind::k8;
                return writePixels(
                    std::move(before), k.depth,
                    placePixels(edgeSenseRule(frame, c.firstRowBlue, c.firstPixelGreen,
                                              halveBlueCorners),
                                c.flipX, c.flipV));
            }
            const auto phase = bufferPhaseOf(c.firstRowBlue, c.firstPixelGreen, c.flipX, c.flipV);
            return writePixels(std::move(before), k.depth,
                               edgeSenseRule(placed, phase[0], phase[1], false));
        }
        case 8: {
            const auto phase = bufferPhaseOf(c.firstRowBlue, c.firstPixelGreen, c.flipX, c.flipV);
            if (twoPass || !c.table8) {
                return writePixels(std::move(before), k.depth,
                                   blockRule(placed, phase[0], phase[1]));
            }
            // The direct kernels choose from the raw samples and look the result up.
            KernelCall raw = c;
            // With no table, readSample returns the raw bytes. The table is then applied to every
            // finished channel below, so it acts after blockRule has done its work instead of
            // before.
            raw.table8 = nullptr;
            Pixels picture =
                blockRule(placeValues(frameValues(k.input, reading, raw), c.flipX, c.flipV),
                          phase[0], phase[1]);
            for (auto& p : picture.v) {
                for (int& channel : p) {
                    channel = c.table8[channel];
                }
            }
            return writePixels(std::move(before), k.depth, picture);
        }
        case 3:
            // The upper limit must match the reading: 65535 for the wide samples of 48-bit output,
            // 255 for the narrow ones.
            return writePixels(std::move(before), k.depth,
                               laplacianPicture(frame, c.firstRowBlue, c.firstPixelGreen,
                                                k.depth == 48 ? 65535 : 255, c.flipX, c.flipV));
        case 9:
            return writeFourPlanes(std::move(before), frame, c.firstRowBlue, c.firstPixelGreen,
                                   c.flipX, c.flipV, k.road == Road::kPlacement);
        default:
            break;
    }
    // An unknown method throws, since returning the unchanged buffer could pass for a valid
    // expectation.
    throw std::logic_error("no reference for " + name);
}

}  // namespace vobx::test

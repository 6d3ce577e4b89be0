// Edge-sensing bilinear demosaic. Every pixel keeps its own sample in its own channel and
// takes the two missing colours from its eight neighbours. Legend: K is the colour of the
// non-green sites of the pixel's row, Q the other one; L, Rt, U, D are the horizontal and
// vertical neighbours.
//
//   green site:   Q          K site:   Q G Q
//               K G K                  G K G
//                 Q                    Q G Q
//   K = mean(L, Rt), Q = mean(U, D)    Q = mean of the four corners; green = mean(L, Rt)
//                                      when |Rt - L| < |D - U|, mean(U, D) when greater,
//                                      the mean of all four when equal
//
// A neighbour outside the frame is left out of its mean; on the border no gradient is
// tested. The direct kernels apply the rule to the input in source order and write each
// pixel at its flipped place; the fill passes apply it to the placed samples in buffer
// order. Both use the same rule, so the roads agree except where the corner policy of the
// road differs.

#include "conversion/edge_sense.h"

#include <cstddef>
#include <cstdlib>
#include <type_traits>

#include "conversion/detail/pixel_io.h"
#include "conversion/detail/rows.h"
#include "conversion/placement.h"

namespace vobx {
namespace {

using namespace detail;

// Green at a red or blue corner from its one horizontal neighbour h and its one vertical
// neighbour v. The direct road for 8-bit input halves both before adding at blue corners,
// so a flat odd frame loses one unit there; everywhere else the sum is halved.
struct HalvedBlueCorners {
    template <int kColour>
    static int green(int h, int v) {
        if constexpr (kColour == kBlue) {
            return (h >> 1) + (v >> 1);
        } else {
            return (h + v) >> 1;
        }
    }
};

struct HalvedSumCorners {
    template <int kColour>
    static int green(int h, int v) {
        return (h + v) >> 1;
    }
};

// Mean of the neighbours a and b that lie inside the frame (at least one does).
template <bool kA, bool kB, class A, class B>
int meanOf(const A& a, const B& b) {
    if constexpr (kA && kB) {
        return (a() + b()) >> 1;
    } else if constexpr (kA) {
        return a();
    } else {
        return b();
    }
}

// The direct road writes whole pixels.
template <int kOwn, class Put>
void write(const Put& put, int x, int b, int g, int r) {
    put(x, b, g, r);
}

// A fill pass writes only the two channels a pixel lacks. Its own channel keeps the placed
// sample that the next pixels read; rewriting it would make those reads wait on the store
// (for 16-bit channels stored byte by byte the wait is long).
template <class Writer>
struct MissingChannels {
    std::uint8_t* row;
};

template <int kOwn, class Writer>
void write(const MissingChannels<Writer>& put, int x, int b, int g, int r) {
    std::uint8_t* p = put.row + static_cast<std::ptrdiff_t>(x) * Writer::kBytes;
    using Channel = typename Writer::Channel;
    if constexpr (kOwn != kBlue) {
        Writer::set(p, kBlue, static_cast<Channel>(b));
    }
    if constexpr (kOwn != kGreen) {
        Writer::set(p, kGreen, static_cast<Channel>(g));
    }
    if constexpr (kOwn != kRed) {
        Writer::set(p, kRed, static_cast<Channel>(r));
    }
}

// The rows of a fill pass: buffer rows read in place, written two channels a pixel.
template <class Writer>
struct FillRows : BufferRows<Writer> {
    MissingChannels<Writer> put(int r) const { return {this->row(r)}; }
};

// Pixel x of row s, with u the row above and d the row below; kUp, kDown, kLeft and kRight
// say which neighbours lie inside the frame, so rows and columns on the border have their
// own instances and no pixel tests its position. s(x, c) is sample x, c its colour's channel.
template <class Corner, bool kGreenSite, int kK, bool kUp, bool kDown, bool kLeft, bool kRight,
          class Src, class Put>
inline void site(const Src& u, const Src& s, const Src& d, int x, const Put& put) {
    constexpr int kQ = kRed - kK;
    constexpr int kOwn = kGreenSite ? kGreen : kK;
    const auto store = [&](int own, int green, int opposite) {
        if constexpr (kK == kBlue) {
            write<kOwn>(put, x, own, green, opposite);
        } else {
            write<kOwn>(put, x, opposite, green, own);
        }
    };
    if constexpr (kGreenSite) {
        const int k =
            meanOf<kLeft, kRight>([&] { return s(x - 1, kK); }, [&] { return s(x + 1, kK); });
        const int q = meanOf<kUp, kDown>([&] { return u(x, kQ); }, [&] { return d(x, kQ); });
        store(k, s(x, kGreen), q);
    } else {
        int corners = 0;
        if constexpr (kUp && kLeft) {
            corners += u(x - 1, kQ);
        }
        if constexpr (kUp && kRight) {
            corners += u(x + 1, kQ);
        }
        if constexpr (kDown && kLeft) {
            corners += d(x - 1, kQ);
        }
        if constexpr (kDown && kRight) {
            corners += d(x + 1, kQ);
        }
        constexpr int kCount = (int{kUp} + int{kDown}) * (int{kLeft} + int{kRight});
        const int q = corners >> (kCount == 4 ? 2 : kCount == 2 ? 1 : 0);
        int green;
        if constexpr (kUp && kDown && kLeft && kRight) {
            const int l = s(x - 1, kGreen);
            const int rt = s(x + 1, kGreen);
            const int up = u(x, kGreen);
            const int dn = d(x, kGreen);
            const int hd = std::abs(rt - l);
            const int vd = std::abs(dn - up);
            // Selected with masks rather than branches: on real images the comparison
            // is as good as random, and a mispredicted branch costs more than all three means.
            const int horizontal = -int{hd < vd};
            const int vertical = -int{hd > vd};
            green = (((l + rt) >> 1) & horizontal) | (((up + dn) >> 1) & vertical) |
                    (((l + rt + up + dn) >> 2) & ~(horizontal | vertical));
        } else if constexpr (kLeft && kRight) {
            green = (s(x - 1, kGreen) + s(x + 1, kGreen)) >> 1;
        } else if constexpr (kUp && kDown) {
            green = (u(x, kGreen) + d(x, kGreen)) >> 1;
        } else {
            const int h = kLeft ? s(x - 1, kGreen) : s(x + 1, kGreen);
            const int v = kUp ? u(x, kGreen) : d(x, kGreen);
            green = Corner::template green<kK>(h, v);
        }
        store(s(x, kK), green, q);
    }
}

// One row: the first pixel, the inner pixels in pairs (an odd column, then an even one),
// the last pixel. The width is even, so the last pixel is odd.
template <class Corner, bool kEvenGreen, int kK, bool kUp, bool kDown, class Src, class Put>
void edgeRow(const Src& u, const Src& s, const Src& d, int width, const Put& put) {
    site<Corner, kEvenGreen, kK, kUp, kDown, false, true>(u, s, d, 0, put);
    for (int x = 1; x < width - 1; x += 2) {
        site<Corner, !kEvenGreen, kK, kUp, kDown, true, true>(u, s, d, x, put);
        site<Corner, kEvenGreen, kK, kUp, kDown, true, true>(u, s, d, x + 1, put);
    }
    site<Corner, !kEvenGreen, kK, kUp, kDown, true, false>(u, s, d, width - 1, put);
}

// The first row, the rows in between and the last row; rows.src(r) reads row r and
// rows.put(r) writes its pixels. A missing row above or below is never read.
template <class Corner, class Rows>
void edgeFrame(int width, int height, int blueRow, int green, const Rows& rows) {
    const auto row = [&](int r, auto up, auto down) {
        const RowSites sites = RowSites::of(blueRow, green, r);
        const auto s = rows.src(r);
        const auto u = rows.src(decltype(up)::value ? r - 1 : r);
        const auto d = rows.src(decltype(down)::value ? r + 1 : r);
        const auto put = rows.put(r);
        withFlag(sites.evenGreen, [&](auto evenGreen) {
            withFlag(sites.rowColour == kBlue, [&](auto rowBlue) {
                edgeRow<Corner, decltype(evenGreen)::value, decltype(rowBlue)::value ? kBlue : kRed,
                        decltype(up)::value, decltype(down)::value>(u, s, d, width, put);
            });
        });
    };
    row(0, std::false_type{}, std::true_type{});
    for (int r = 1; r < height - 1; ++r) {
        row(r, std::true_type{}, std::true_type{});
    }
    row(height - 1, std::true_type{}, std::false_type{});
}

template <class Corner, class Writer, class Reader>
void edgeDirect(std::uint8_t* out, const std::uint8_t* in, int width, int height, int firstRowBlue,
                int firstPixelGreen, int flipX, int flipV, const Reader& reader) {
    withFlag(flipX, [&](auto mirror) {
        const DirectRows<Writer, decltype(mirror)::value, Reader> rows{out,    in,    width,
                                                                       height, flipV, reader};
        edgeFrame<Corner>(width, height, firstRowBlue, firstPixelGreen, rows);
    });
}

template <class Writer>
void edgeFill(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    edgeFrame<HalvedSumCorners>(width, height, blueRow, green, FillRows<Writer>{{buffer, width}});
}

// The direct road for 16-bit input reads the most significant byte of every sample.
Read16High<false> mostSignificantByte(int bigEndian) {
    return {nullptr, bigEndian ? 0 : 1};
}

}  // namespace

void EdgeSense8To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                    int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                    const std::uint8_t* table) {
    if (table) {
        EdgeSenseTwoPass8To24(out, in, width, height, firstRowBlue, firstPixelGreen, flipX, flipV,
                              0, table);
        return;
    }
    edgeDirect<HalvedBlueCorners, Bgr24>(out, in, width, height, firstRowBlue, firstPixelGreen,
                                         flipX, flipV, Read8<false>{});
}

void EdgeSense8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                    int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                    const std::uint8_t* table) {
    if (table) {
        EdgeSenseTwoPass8To32(out, in, width, height, firstRowBlue, firstPixelGreen, flipX, flipV,
                              0, table);
        return;
    }
    edgeDirect<HalvedBlueCorners, Bgr32>(out, in, width, height, firstRowBlue, firstPixelGreen,
                                         flipX, flipV, Read8<false>{});
}

void EdgeSense16To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                     int firstRowBlue, int firstPixelGreen, int flipX, int flipV, int bigEndian,
                     const std::uint16_t* table) {
    if (table) {
        EdgeSenseTwoPass16To24(out, in, width, height, firstRowBlue, firstPixelGreen, flipX, flipV,
                               0, bigEndian, table);
        return;
    }
    edgeDirect<HalvedSumCorners, Bgr24>(out, in, width, height, firstRowBlue, firstPixelGreen,
                                        flipX, flipV, mostSignificantByte(bigEndian));
}

void EdgeSense16To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                     int firstRowBlue, int firstPixelGreen, int flipX, int flipV, int bigEndian,
                     const std::uint16_t* table) {
    if (table) {
        EdgeSenseTwoPass16To32(out, in, width, height, firstRowBlue, firstPixelGreen, flipX, flipV,
                               0, bigEndian, table);
        return;
    }
    edgeDirect<HalvedSumCorners, Bgr32>(out, in, width, height, firstRowBlue, firstPixelGreen,
                                        flipX, flipV, mostSignificantByte(bigEndian));
}

void EdgeSenseTwoPass8To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                           int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                           int interlaced, const std::uint8_t* table) {
    twoPass(PlaceSamples8To24, EdgeSenseFill24, out, in, width, height, firstRowBlue,
            firstPixelGreen, flipX, flipV, interlaced, table);
}

void EdgeSenseTwoPass8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                           int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                           int interlaced, const std::uint8_t* table) {
    twoPass(PlaceSamples8To32, EdgeSenseFill32, out, in, width, height, firstRowBlue,
            firstPixelGreen, flipX, flipV, interlaced, table);
}

void EdgeSenseTwoPass16To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                            int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                            int interlaced, int bigEndian, const std::uint16_t* table) {
    twoPass(PlaceSamples16To24, EdgeSenseFill24, out, in, width, height, firstRowBlue,
            firstPixelGreen, flipX, flipV, interlaced, bigEndian, table);
}

void EdgeSenseTwoPass16To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                            int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                            int interlaced, int bigEndian, const std::uint16_t* table) {
    twoPass(PlaceSamples16To32, EdgeSenseFill32, out, in, width, height, firstRowBlue,
            firstPixelGreen, flipX, flipV, interlaced, bigEndian, table);
}

void EdgeSenseTwoPass16To48(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                            int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                            int interlaced, int bigEndian, const std::uint16_t* table) {
    twoPass(PlaceSamples16To48, EdgeSenseFill48, out, in, width, height, firstRowBlue,
            firstPixelGreen, flipX, flipV, interlaced, bigEndian, table);
}

void EdgeSenseTwoPassPackedTo24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                                int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                                int interlaced, const std::uint8_t* table) {
    twoPass(PlaceSamplesPackedTo24, EdgeSenseFill24, out, in, width, height, firstRowBlue,
            firstPixelGreen, flipX, flipV, interlaced, table);
}

void EdgeSenseTwoPassPackedTo32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                                int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                                int interlaced, const std::uint8_t* table) {
    twoPass(PlaceSamplesPackedTo32, EdgeSenseFill32, out, in, width, height, firstRowBlue,
            firstPixelGreen, flipX, flipV, interlaced, table);
}

void EdgeSenseFill24(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    edgeFill<Bgr24>(buffer, width, height, blueRow, green);
}

void EdgeSenseFill32(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    edgeFill<Bgr32>(buffer, width, height, blueRow, green);
}

void EdgeSenseFill48(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    edgeFill<Bgr48>(buffer, width, height, blueRow, green);
}

}  // namespace vobx

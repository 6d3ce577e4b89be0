// Laplacian-corrected adaptive demosaic.
//
// The kernels place the frame in source order (pixel (x, y) of the buffer holds site
// (x, y)), fill the missing channels in place, and then move the finished pixels to their
// flipped places. Legend: X is a site's placed sample (its own channel), G the green plane
// (X at green sites, computed at red and blue sites), K the colour of a row's red or blue
// sites and Q the other one. The fill
//   1. completes the outer ring by the first-order border rules (truncating means);
//   2. gives the red and blue sites of the second ring a green along the smaller of the
//      horizontal and vertical green differences;
//   3. gives the red and blue core sites a green corrected by the second difference of
//      their own colour:
//                K
//                G          u = 2 K - K(x - 2) - K(x + 2)
//            K G K G K      v = 2 K - K(y - 2) - K(y + 2)
//                G          horizontal gradient |G(x + 1) - G(x - 1)| + |u|, the
//                K          vertical one likewise; the smaller one wins
//   4. interpolates red and blue of the interior as differences against the green plane.
// Steps 1 to 3 read only placed samples and step 4 reads placed samples and the finished
// green plane; no step writes what it reads, so the order of a walk does not matter.
// Steps 1 and 2 are walks along the four sides, so the loops of steps 3 and 4 need no
// bounds tests. Corrections are quarters of signed differences, truncated toward zero.

#include "conversion/laplacian.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>

#include "conversion/detail/pixel_io.h"
#include "conversion/detail/rows.h"
#include "conversion/placement.h"

namespace vobx {
namespace {

using namespace detail;
using Offset = std::ptrdiff_t;

// The working image: pixel (x, y) of the buffer holds source site (x, y), whose phase is
// (blueRow, green) at (0, 0).
template <class Writer>
struct Image {
    std::uint8_t* buffer;
    int width;
    int height;
    int blueRow;
    int green;
    Offset stride;

    static constexpr Offset kPixel = Writer::kBytes;

    std::uint8_t* at(int x, int y) const { return buffer + y * stride + x * kPixel; }
    // The channel of a site's own sample.
    int channelOf(int x, int y) const {
        const RowSites sites = RowSites::of(blueRow, green, y);
        return ((x & 1) == 0) == sites.evenGreen ? kGreen : sites.rowColour;
    }
};

template <class Writer>
int get(const std::uint8_t* p, int channel) {
    return Writer::get(p, channel);
}

template <class Writer>
void set(std::uint8_t* p, int channel, int v) {
    Writer::set(p, channel, static_cast<typename Writer::Channel>(v));
}

template <class Writer>
int clampChannel(int v) {
    constexpr int kMax = std::numeric_limits<typename Writer::Channel>::max();
    return std::clamp(v, 0, kMax);
}

int mean(int a, int b) {
    return (a + b) >> 1;
}
int roundedMean(int a, int b) {
    return (a + b + 1) >> 1;
}
// A quarter of the second difference d, (d + 1) / 4 truncated toward zero.
int correction(int d) {
    return (d + 1) / 4;
}
int absolute(int v) {
    return v < 0 ? -v : v;
}

// The estimate of the direction whose gradient is smaller, or the mean of both truncated
// toward zero when the gradients are equal. Chosen with masks rather than branches: which
// direction wins is unpredictable on real images.
int pickSmaller(int gradientA, int gradientB, int a, int b) {
    const int aWins = -static_cast<int>(gradientA < gradientB);
    const int bWins = -static_cast<int>(gradientB < gradientA);
    const int tie = ~(aWins | bWins);
    return (a & aWins) | (b & bWins) | (((a + b) / 2) & tie);
}

// Green of a red or blue site from its four green neighbours (at -a, +a, -b, +b): the mean
// of the pair that differs less, or of all four when both differ equally.
template <class Writer>
void gradientGreen(std::uint8_t* p, Offset a, Offset b) {
    const int a0 = get<Writer>(p - a, kGreen);
    const int a1 = get<Writer>(p + a, kGreen);
    const int b0 = get<Writer>(p - b, kGreen);
    const int b1 = get<Writer>(p + b, kGreen);
    const int da = absolute(a1 - a0);
    const int db = absolute(b1 - b0);
    set<Writer>(p, kGreen,
                da < db   ? mean(a0, a1)
                : db < da ? mean(b0, b1)
                          : (a0 + a1 + b0 + b1) >> 2);
}

// A corner site (x, y); its horizontal neighbour lies at x + ix, its vertical one at y + iy.
template <class Writer>
void corner(const Image<Writer>& im, int x, int y, int ix, int iy) {
    std::uint8_t* p = im.at(x, y);
    const Offset h = ix * Image<Writer>::kPixel;
    const Offset v = iy * im.stride;
    const int k = RowSites::of(im.blueRow, im.green, y).rowColour;
    const int q = kRed - k;
    if (im.channelOf(x, y) == kGreen) {
        set<Writer>(p, k, get<Writer>(p + h, k));
        set<Writer>(p, q, get<Writer>(p + v, q));
    } else {
        set<Writer>(p, kGreen, mean(get<Writer>(p + h, kGreen), get<Writer>(p + v, kGreen)));
        set<Writer>(p, q, get<Writer>(p + h + v, q));
    }
}

// One side of the frame between its corners: n sites from (x0, y0) in steps of (dx, dy),
// with (ix, iy) pointing into the frame. The side alternates green sites and sites of one
// colour k; the other colour q lies on the line next to it, whose red and blue sites from
// index ringFrom to n - 1 - ringFrom belong to the second ring and get their green here.
//
//   side:   k G k G      green site: k = mean along the side, q = the site inward
//   inward: G q G q      k site: green = mean along the side, q = mean of the two inward
//                        diagonals
template <class Writer>
void walkSide(const Image<Writer>& im, int x0, int y0, int dx, int dy, int n, int ix, int iy,
              int ringFrom) {
    const Offset along = dy * im.stride + dx * Image<Writer>::kPixel;
    const Offset in = iy * im.stride + ix * Image<Writer>::kPixel;
    std::uint8_t* const first = im.at(x0, y0);
    const bool firstGreen = im.channelOf(x0, y0) == kGreen;
    const int k = firstGreen ? im.channelOf(x0 + dx, y0 + dy) : im.channelOf(x0, y0);
    const int q = kRed - k;
    const auto greenSite = [&](std::uint8_t* p) {
        set<Writer>(p, k, mean(get<Writer>(p - along, k), get<Writer>(p + along, k)));
        set<Writer>(p, q, get<Writer>(p + in, q));
    };
    const auto colourSite = [&](std::uint8_t* p) {
        set<Writer>(p, kGreen,
                    mean(get<Writer>(p - along, kGreen), get<Writer>(p + along, kGreen)));
        set<Writer>(p, q, mean(get<Writer>(p + in - along, q), get<Writer>(p + in + along, q)));
    };
    withFlag(firstGreen, [&](auto siteZeroGreen) {
        for (int i = 1; i < n - 1; i += 2) {
            std::uint8_t* p = first + i * along;
            if constexpr (decltype(siteZeroGreen)::value) {
                colourSite(p);
                greenSite(p + along);
            } else {
                greenSite(p);
                colourSite(p + along);
            }
        }
    });
    // Site i of the inward line is red or blue where site i of the side is green.
    const bool fromSideGreen = ((ringFrom & 1) == 0) == firstGreen;
    for (int i = fromSideGreen ? ringFrom : ringFrom + 1; i <= n - 1 - ringFrom; i += 2) {
        gradientGreen<Writer>(first + in + i * along, along, in);
    }
}

// Green of the red or blue core sites x = from, from + 2, ... <= to of one row, whose red
// or blue sites hold channel kK.
template <class Writer, int kK>
void coreGreenRow(std::uint8_t* row, Offset s, int from, int to) {
    constexpr Offset kP = Writer::kBytes;
    for (int x = from; x <= to; x += 2) {
        std::uint8_t* p = row + x * kP;
        const int c2 = 2 * get<Writer>(p, kK);
        const int u = c2 - get<Writer>(p - 2 * kP, kK) - get<Writer>(p + 2 * kP, kK);
        const int v = c2 - get<Writer>(p - 2 * s, kK) - get<Writer>(p + 2 * s, kK);
        const int gl = get<Writer>(p - kP, kGreen);
        const int gr = get<Writer>(p + kP, kGreen);
        const int gu = get<Writer>(p - s, kGreen);
        const int gd = get<Writer>(p + s, kGreen);
        const int dH = absolute(gr - gl) + absolute(u);
        const int dV = absolute(gd - gu) + absolute(v);
        const int eh = roundedMean(gl, gr) + correction(u);
        const int ev = roundedMean(gu, gd) + correction(v);
        set<Writer>(p, kGreen, clampChannel<Writer>(pickSmaller(dH, dV, eh, ev)));
    }
}

// Red and blue of pixels 1 .. width - 2 of an interior row whose red or blue sites hold
// channel kK; kOddGreen says whether pixel 1 is green.
//
//   green site:         K from left and right, Q from above and below
//   K site:   Q . Q     Q along the diagonal whose gradient |X difference| + |2 G - G - G|
//             . K .     is smaller
//             Q . Q
template <class Writer, int kK, bool kOddGreen>
void interiorRow(std::uint8_t* row, Offset s, int width) {
    constexpr int kQ = kRed - kK;
    constexpr Offset kP = Writer::kBytes;
    const auto greenSite = [&](std::uint8_t* p) {
        const int g2 = 2 * get<Writer>(p, kGreen);
        const int h = g2 - get<Writer>(p - kP, kGreen) - get<Writer>(p + kP, kGreen);
        const int v = g2 - get<Writer>(p - s, kGreen) - get<Writer>(p + s, kGreen);
        set<Writer>(
            p, kK,
            clampChannel<Writer>(roundedMean(get<Writer>(p - kP, kK), get<Writer>(p + kP, kK)) +
                                 correction(h)));
        set<Writer>(
            p, kQ,
            clampChannel<Writer>(roundedMean(get<Writer>(p - s, kQ), get<Writer>(p + s, kQ)) +
                                 correction(v)));
    };
    const auto colourSite = [&](std::uint8_t* p) {
        const int g2 = 2 * get<Writer>(p, kGreen);
        const std::uint8_t* ul = p - s - kP;
        const std::uint8_t* dr = p + s + kP;
        const std::uint8_t* ur = p - s + kP;
        const std::uint8_t* dl = p + s - kP;
        const int d1 = g2 - get<Writer>(ul, kGreen) - get<Writer>(dr, kGreen);
        const int d2 = g2 - get<Writer>(ur, kGreen) - get<Writer>(dl, kGreen);
        const int xul = get<Writer>(ul, kQ);
        const int xdr = get<Writer>(dr, kQ);
        const int xur = get<Writer>(ur, kQ);
        const int xdl = get<Writer>(dl, kQ);
        const int m = absolute(xdr - xul) + absolute(d1);
        const int f = absolute(xur - xdl) + absolute(d2);
        const int e1 = roundedMean(xul, xdr) + correction(d1);
        const int e2 = roundedMean(xur, xdl) + correction(d2);
        set<Writer>(p, kQ, clampChannel<Writer>(pickSmaller(m, f, e1, e2)));
    };
    for (int x = 1; x < width - 1; x += 2) {
        std::uint8_t* p = row + x * kP;
        if constexpr (kOddGreen) {
            greenSite(p);
            colourSite(p + kP);
        } else {
            colourSite(p);
            greenSite(p + kP);
        }
    }
}

template <class Writer>
void laplacianFill(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    const Image<Writer> im{buffer,  width, height,
                           blueRow, green, static_cast<Offset>(strideOf<Writer>(width))};
    const int w = width;
    const int h = height;

    // Outer ring and second-ring greens.
    corner(im, 0, 0, 1, 1);
    corner(im, w - 1, 0, -1, 1);
    corner(im, 0, h - 1, 1, -1);
    corner(im, w - 1, h - 1, -1, -1);
    walkSide(im, 0, 0, 1, 0, w, 0, 1, 1);            // first row, left to right
    walkSide(im, 0, 0, 0, 1, h, 1, 0, 2);            // first column, downward
    walkSide(im, 0, h - 1, 1, 0, w, 0, -1, 1);       // last row, left to right
    walkSide(im, w - 1, h - 1, 0, -1, h, -1, 0, 2);  // last column, upward

    // Core greens.
    for (int y = 2; y <= h - 3; ++y) {
        const RowSites sites = RowSites::of(blueRow, green, y);
        withFlag(sites.rowColour == kBlue, [&](auto rowBlue) {
            coreGreenRow<Writer, decltype(rowBlue)::value ? kBlue : kRed>(
                im.at(0, y), im.stride, sites.evenGreen ? 3 : 2, w - 3);
        });
    }

    // Red and blue of the interior, against the finished green plane.
    for (int y = h - 2; y >= 1; --y) {
        const RowSites sites = RowSites::of(blueRow, green, y);
        withFlag(sites.rowColour == kBlue, [&](auto rowBlue) {
            withFlag(!sites.evenGreen, [&](auto oddGreen) {
                interiorRow<Writer, decltype(rowBlue)::value ? kBlue : kRed,
                            decltype(oddGreen)::value>(im.at(0, y), im.stride, w);
            });
        });
    }
}

constexpr std::uint32_t kColourMask =
    std::endian::native == std::endian::little ? 0x00ffffffu : 0xffffff00u;

// Exchanges the colour bits of two 32-bit pixels held as words; the fourth byte stays.
void swapColourBits(std::uint32_t& a, std::uint32_t& b) {
    const std::uint32_t differ = (a ^ b) & kColourMask;
    a ^= differ;
    b ^= differ;
}

// Exchanges the colour channels of two pixels; the fourth byte of a 32-bit pixel stays.
template <class Writer>
void swapColours(std::uint8_t* a, std::uint8_t* b) {
    constexpr std::size_t kBytes = Writer::kBytes;
    if constexpr (kBytes == 4) {
        std::uint32_t va;
        std::uint32_t vb;
        std::memcpy(&va, a, 4);
        std::memcpy(&vb, b, 4);
        swapColourBits(va, vb);
        std::memcpy(a, &va, 4);
        std::memcpy(b, &vb, 4);
    } else {
        std::uint8_t t[kBytes];
        std::memcpy(t, a, kBytes);
        std::memcpy(a, b, kBytes);
        std::memcpy(b, t, kBytes);
    }
}

// Exchanges the colour channels of the first n pixels of two rows, pixel i with pixel i,
// through a small block on the stack so that whole runs move at once.
template <class Writer>
void swapRuns(std::uint8_t* a, std::uint8_t* b, int n) {
    constexpr int kRun = 128;
    for (int done = 0; done < n; done += kRun) {
        const int count = std::min(kRun, n - done);
        std::uint8_t* pa = a + static_cast<Offset>(done) * Writer::kBytes;
        std::uint8_t* pb = b + static_cast<Offset>(done) * Writer::kBytes;
        const std::size_t bytes = static_cast<std::size_t>(count) * Writer::kBytes;
        if constexpr (Writer::kBytes == 4) {
            std::uint32_t va[kRun];
            std::uint32_t vb[kRun];
            std::memcpy(va, pa, bytes);
            std::memcpy(vb, pb, bytes);
            for (int i = 0; i < count; ++i) {
                swapColourBits(va[i], vb[i]);
            }
            std::memcpy(pa, va, bytes);
            std::memcpy(pb, vb, bytes);
        } else {
            std::uint8_t t[kRun * Writer::kBytes];
            std::memcpy(t, pa, bytes);
            std::memcpy(pa, pb, bytes);
            std::memcpy(pb, t, bytes);
        }
    }
}

template <class Writer>
void flipInPlace(std::uint8_t* buffer, int width, int height, int mirror, int vertical) {
    constexpr Offset kP = Writer::kBytes;
    const Offset stride = static_cast<Offset>(strideOf<Writer>(width));
    const auto row = [&](int j) { return buffer + j * stride; };
    if (vertical && mirror) {
        // A half turn: pixel i of row j trades places with pixel W-1-i of row H-1-j.
        for (int j = 0; j < height / 2; ++j) {
            std::uint8_t* top = row(j);
            std::uint8_t* bottom = row(height - 1 - j) + (width - 1) * kP;
            for (int i = 0; i < width; ++i) {
                swapColours<Writer>(top + i * kP, bottom - i * kP);
            }
        }
    } else if (vertical) {
        for (int j = 0; j < height / 2; ++j) {
            swapRuns<Writer>(row(j), row(height - 1 - j), width);
        }
    } else if (mirror) {
        for (int j = 0; j < height; ++j) {
            std::uint8_t* left = row(j);
            std::uint8_t* right = left + (width - 1) * kP;
            for (int i = 0; i < width / 2; ++i) {
                swapColours<Writer>(left + i * kP, right - i * kP);
            }
        }
    }
}

// Placement with flipX 0 and a vertical flip of 1 is placement in source order; the
// flips come last, as a pass over the finished frame.
template <class Place, class Fill, class Flip, class... Rest>
void threePass(Place place, Fill fill, Flip flip, std::uint8_t* out, const std::uint8_t* in,
               int width, int height, int F, int A, int flipX, int flipV, int interlaced,
               Rest... rest) {
    place(out, in, width, height, F, A, 0, 1, interlaced, rest...);
    fill(out, width, height, F, A);
    flip(out, width, height, flipX, flipV ? 0 : 1);
}

}  // namespace

void LaplacianDemosaic8To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                            int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                            int interlaced, const std::uint8_t* table) {
    threePass(PlaceSamples8To24, LaplacianFill24, FlipInPlace24, out, in, width, height,
              firstRowBlue, firstPixelGreen, flipX, flipV, interlaced, table);
}

void LaplacianDemosaic8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                            int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                            int interlaced, const std::uint8_t* table) {
    threePass(PlaceSamples8To32, LaplacianFill32, FlipInPlace32, out, in, width, height,
              firstRowBlue, firstPixelGreen, flipX, flipV, interlaced, table);
}

void LaplacianDemosaic16To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                             int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                             int interlaced, int bigEndian, const std::uint16_t* table) {
    threePass(PlaceSamples16To24, LaplacianFill24, FlipInPlace24, out, in, width, height,
              firstRowBlue, firstPixelGreen, flipX, flipV, interlaced, bigEndian, table);
}

void LaplacianDemosaic16To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                             int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                             int interlaced, int bigEndian, const std::uint16_t* table) {
    threePass(PlaceSamples16To32, LaplacianFill32, FlipInPlace32, out, in, width, height,
              firstRowBlue, firstPixelGreen, flipX, flipV, interlaced, bigEndian, table);
}

void LaplacianDemosaic16To48(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                             int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                             int interlaced, int bigEndian, const std::uint16_t* table) {
    threePass(PlaceSamples16To48, LaplacianFill48, FlipInPlace48, out, in, width, height,
              firstRowBlue, firstPixelGreen, flipX, flipV, interlaced, bigEndian, table);
}

void LaplacianDemosaicPackedTo24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                                 int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                                 int interlaced, const std::uint8_t* table) {
    threePass(PlaceSamplesPackedTo24, LaplacianFill24, FlipInPlace24, out, in, width, height,
              firstRowBlue, firstPixelGreen, flipX, flipV, interlaced, table);
}

void LaplacianDemosaicPackedTo32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                                 int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                                 int interlaced, const std::uint8_t* table) {
    threePass(PlaceSamplesPackedTo32, LaplacianFill32, FlipInPlace32, out, in, width, height,
              firstRowBlue, firstPixelGreen, flipX, flipV, interlaced, table);
}

void LaplacianFill24(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    laplacianFill<Bgr24>(buffer, width, height, blueRow, green);
}

void LaplacianFill32(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    laplacianFill<Bgr32>(buffer, width, height, blueRow, green);
}

void LaplacianFill48(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    laplacianFill<Bgr48>(buffer, width, height, blueRow, green);
}

void FlipInPlace24(std::uint8_t* buffer, int width, int height, int mirror, int vertical) {
    flipInPlace<Bgr24>(buffer, width, height, mirror, vertical);
}

void FlipInPlace32(std::uint8_t* buffer, int width, int height, int mirror, int vertical) {
    flipInPlace<Bgr32>(buffer, width, height, mirror, vertical);
}

void FlipInPlace48(std::uint8_t* buffer, int width, int height, int mirror, int vertical) {
    flipInPlace<Bgr48>(buffer, width, height, mirror, vertical);
}

}  // namespace vobx

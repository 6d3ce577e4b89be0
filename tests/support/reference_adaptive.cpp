// Plain models of the Laplacian-corrected method and the four-plane method, written site
// by site from their rules with bounds and parity tests, to check the kernels against.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <vobx/records.h>

#include "tests/support/reference.h"

namespace vobx::test {
namespace {

bool inside(const Values& s, int x, int y) {
    return x >= 0 && y >= 0 && x < s.width && y < s.height;
}

// Mean of one, two or four values, truncated.
int meanOf(const std::vector<int>& v) {
    // Callers must pass one, two or four values: three would be divided by four, and an empty list
    // gives 0. For example, {3, 4} gives 3.
    int sum = 0;
    for (const int x : v) {
        sum += x;
    }
    return v.size() == 1 ? sum : v.size() == 2 ? sum >> 1 : sum >> 2;
}

// Division truncated toward zero.
int T(int a, int b) {
    // Differs from a right shift for negative values: T(-3, 4) is 0, while -3 >> 2 is -1. The
    // signed corrections below depend on this.
    return a / b;
}

// Rounds halves up, unlike meanOf: 3 and 4 give 4 here and 3 there.
int roundedMean(int a, int b) {
    return (a + b + 1) >> 1;
}

}  // namespace

// The order of the steps is fixed. Known samples and the outer ring come first, then the green of
// the interior, and last the interior's red and blue, which read G at neighbouring sites and so
// need the whole green plane, border included.
Pixels laplacianRule(const Values& X, int F, int A, int maxValue) {
    const int W = X.width;
    const int H = X.height;
    const auto colour = [&](int x, int y) { return siteColour(F, A, x, y); };
    const auto clamp = [&](int v) { return v < 0 ? 0 : v > maxValue ? maxValue : v; };
    const auto outerRing = [&](int x, int y) {
        return x == 0 || y == 0 || x == W - 1 || y == H - 1;
    };
    // Core sites have two neighbours on each side, which the corrected green formula reads. In an
    // 8 by 8 frame the core is 2..5 in both directions, and the sites at distance 1 from the
    // border form the second ring.
    const auto core = [&](int x, int y) { return x >= 2 && y >= 2 && x <= W - 3 && y <= H - 3; };

    Pixels out(W, H);
    Values G(W, H);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            out.at(x, y)[colour(x, y)] = X.at(x, y);
            if (colour(x, y) == 1) {
                G.at(x, y) = X.at(x, y);
            }
        }
    }

    // Outer ring: the first-order border rules.
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            if (!outerRing(x, y)) {
                continue;
            }
            // Only neighbours inside the frame are collected. A corner has one in each direction;
            // another border site has two along the border, one across it and two diagonal ones.
            std::vector<int> horizontal, vertical, diagonal;
            for (const int d : {-1, 1}) {
                if (inside(X, x + d, y)) {
                    horizontal.push_back(X.at(x + d, y));
                }
                if (inside(X, x, y + d)) {
                    vertical.push_back(X.at(x, y + d));
                }
                for (const int e : {-1, 1}) {
                    if (inside(X, x + d, y + e)) {
                        diagonal.push_back(X.at(x + d, y + e));
                    }
                }
            }
            auto& p = out.at(x, y);
            const int own = colour(x, y);
            if (own == 1) {
                // Column 0 has no left neighbour, so it asks the right one; both would have the
                // same colour.
                const int rowColour = colour(x == 0 ? 1 : x - 1, y);
                p[rowColour] = meanOf(horizontal);
                p[2 - rowColour] = meanOf(vertical);
                continue;
            }
            p[2 - own] = meanOf(diagonal);
            const bool cornerSite = (x == 0 || x == W - 1) && (y == 0 || y == H - 1);
            if (cornerSite) {
                // A corner has exactly one horizontal and one vertical green neighbour, so both
                // are averaged. Other border sites use just the pair that lies along the border
                // and ignore the green site further in.
                G.at(x, y) = (horizontal[0] + vertical[0]) >> 1;
            } else if (y == 0 || y == H - 1) {
                G.at(x, y) = meanOf(horizontal);
            } else {
                G.at(x, y) = meanOf(vertical);
            }
        }
    }

    // Second ring and core: green of the red and blue sites.
    for (int y = 1; y < H - 1; ++y) {
        for (int x = 1; x < W - 1; ++x) {
            if (colour(x, y) == 1) {
                continue;
            }
            const int L = X.at(x - 1, y), Rt = X.at(x + 1, y);
            const int U = X.at(x, y - 1), D = X.at(x, y + 1);
            if (!core(x, y)) {
                // The second ring averages along the direction with the smaller difference, and
                // over all four on a tie. With L = 10, Rt = 12, U = 40 and D = 20, hd = 2 is below
                // vd = 20, so green is 11.
                const int hd = std::abs(Rt - L);
                const int vd = std::abs(D - U);
                G.at(x, y) = hd < vd   ? (L + Rt) >> 1
                             : hd > vd ? (U + D) >> 1
                                       : (L + Rt + U + D) >> 2;
                continue;
            }
            const int c = X.at(x, y);
            // Sites two steps away have the same colour as the centre, so u and v measure how far
            // the centre stands out from its own colour along the row and the column.
            const int u = 2 * c - X.at(x - 2, y) - X.at(x + 2, y);
            const int v = 2 * c - X.at(x, y - 2) - X.at(x, y + 2);
            const int dH = std::abs(Rt - L) + std::abs(u);
            const int dV = std::abs(D - U) + std::abs(v);
            // The green mean is shifted by about a quarter of that measure. With L = 100, Rt =
            // 103, c = 60 and row neighbours 50 and 54, u = 16 and Eh = 102 + T(17, 4) = 106.
            const int Eh = roundedMean(L, Rt) + T(u + 1, 4);
            const int Ev = roundedMean(U, D) + T(v + 1, 4);
            // The direction with less change wins and a tie averages both estimates. The
            // correction can push a value out of range, hence the clamp.
            G.at(x, y) = clamp(dV < dH ? Ev : dH < dV ? Eh : T(Eh + Ev, 2));
        }
    }
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            // G is complete at this point, and the steps below write only red and blue.
            out.at(x, y)[1] = G.at(x, y);
        }
    }

    // Red and blue of the interior, as differences against the green plane.
    for (int y = 1; y < H - 1; ++y) {
        for (int x = 1; x < W - 1; ++x) {
            auto& p = out.at(x, y);
            const int g = G.at(x, y);
            const int own = colour(x, y);
            if (own == 1) {
                const int rowColour = colour(x - 1, y);
                // The same correction, now with green as the guide. Neighbours 40 and 43 with g =
                // 90 and greens 80 and 84 give 42 + T(17, 4) = 46.
                p[rowColour] = clamp(roundedMean(X.at(x - 1, y), X.at(x + 1, y)) +
                                     T(2 * g - G.at(x - 1, y) - G.at(x + 1, y) + 1, 4));
                p[2 - rowColour] = clamp(roundedMean(X.at(x, y - 1), X.at(x, y + 1)) +
                                         T(2 * g - G.at(x, y - 1) - G.at(x, y + 1) + 1, 4));
                continue;
            }
            // At a red or blue site the opposite colour lies on the diagonals. d1, M and E1 follow
            // the diagonal from upper left to lower right; d2, Fd and E2 follow the other one.
            const int d1 = 2 * g - G.at(x - 1, y - 1) - G.at(x + 1, y + 1);
            const int M = std::abs(X.at(x + 1, y + 1) - X.at(x - 1, y - 1)) + std::abs(d1);
            const int E1 = roundedMean(X.at(x - 1, y - 1), X.at(x + 1, y + 1)) + T(d1 + 1, 4);
            const int d2 = 2 * g - G.at(x + 1, y - 1) - G.at(x - 1, y + 1);
            const int Fd = std::abs(X.at(x + 1, y - 1) - X.at(x - 1, y + 1)) + std::abs(d2);
            const int E2 = roundedMean(X.at(x + 1, y - 1), X.at(x - 1, y + 1)) + T(d2 + 1, 4);
            // The diagonal with less change supplies the estimate; equal sums average the two.
            p[2 - own] = clamp(M < Fd ? E1 : Fd < M ? E2 : T(E1 + E2, 2));
        }
    }
    return out;
}

// Green is split by the colour of its row. With F = 1 and A = 0, site (1, 0) is plane 1 and site
// (0, 1) is plane 3.
int fourPlaneOf(int F, int A, int x, int y) {
    const int c = siteColour(F, A, x, y);
    const bool blueRow = (y % 2 == 0) == (F != 0);
    if (c == 1) {
        return blueRow ? 1 : 3;
    }
    return c == 0 ? 0 : 2;
}

Planes fourPlaneRule(const Values& s, int F, int A) {
    Planes out(s.width, s.height);
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            std::array<std::vector<int>, 4> found;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if ((dx != 0 || dy != 0) && inside(s, x + dx, y + dy)) {
                        // Sorting by plane separates the directions: one other plane lies left and
                        // right, one above and below, and one on the diagonals. Each list thus
                        // holds one, two or four values, as meanOf needs, provided the frame is at
                        // least 2 by 2.
                        found[fourPlaneOf(F, A, x + dx, y + dy)].push_back(s.at(x + dx, y + dy));
                    }
                }
            }
            const int own = fourPlaneOf(F, A, x, y);
            for (int k = 0; k < 4; ++k) {
                out.at(x, y)[k] = k == own ? s.at(x, y) : meanOf(found[k]);
            }
        }
    }
    return out;
}

namespace {

template <class Cell>
Grid<Cell> moved(const Grid<Cell>& source, int flipX, int flipV) {
    // The result is a separate grid, since moving cells in place would overwrite some that are
    // still to be read.
    Grid<Cell> out(source.width, source.height);
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            out.at(flipX ? source.width - 1 - x : x, flipV ? y : source.height - 1 - y) =
                source.at(x, y);
        }
    }
    return out;
}

std::uint8_t* pixel32(std::vector<std::uint8_t>& buffer, int width, int x, int y) {
    return buffer.data() + y * outputStride(width, 32) + 4 * x;
}

}  // namespace

Pixels laplacianPicture(const Values& frame, int F, int A, int maxValue, int flipX, int flipV) {
    return moved(laplacianRule(frame, F, A, maxValue), flipX, flipV);
}

std::vector<std::uint8_t> writeFourPlanes(std::vector<std::uint8_t> buffer, const Values& frame,
                                          int F, int A, int flipX, int flipV, bool placeOnly) {
    // Interpolation runs on the unflipped frame, where F and A describe site (0, 0); only the
    // finished cells are moved.
    const Planes picture = moved(fourPlaneRule(frame, F, A), flipX, flipV);
    Grid<int> ownPlane(frame.width, frame.height);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            ownPlane.at(x, y) = fourPlaneOf(F, A, x, y);
        }
    }
    // A site's plane follows from its frame position, so the plane numbers must be moved with the
    // same flips as the picture. Otherwise placeOnly would write the wrong byte of a pixel.
    const Grid<int> placedPlane = moved(ownPlane, flipX, flipV);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            std::uint8_t* p = pixel32(buffer, frame.width, x, y);
            for (int k = 0; k < 4; ++k) {
                if (!placeOnly || k == placedPlane.at(x, y)) {
                    p[k] = static_cast<std::uint8_t>(picture.at(x, y)[k]);
                }
            }
        }
    }
    return buffer;
}

}  // namespace vobx::test

// The plain model of the interpolating methods: edge-sensing bilinear (2) and the
// two-by-two block (8). Every neighbour is tested against the frame's edges one by one.

#include <array>
#include <cstdlib>
#include <vector>

#include "tests/support/reference.h"

namespace vobx::test {
namespace {

// Mean of one, two or four values.
int mean(const std::vector<int>& v) {
    // Any size other than 2 or 4 returns the plain sum: right for one value, 0 for an empty list.
    // A list of three would come back undivided, so callers pass only the other sizes. The shifts
    // round down: 3 and 4 give 7 >> 1 = 3.
    int sum = 0;
    for (const int x : v) {
        sum += x;
    }
    return v.size() == 4 ? sum >> 2 : v.size() == 2 ? sum >> 1 : sum;
}

bool inside(const Values& s, int x, int y) {
    return x >= 0 && y >= 0 && x < s.width && y < s.height;
}

}  // namespace

// Colour 1 is green, while 0 and 2 are the other two, so 2 - colour switches between those. A
// corner site has one horizontal and one vertical neighbour, and halveBlueCorners selects how the
// two are rounded there.
Pixels edgeSenseRule(const Values& s, int F, int A, bool halveBlueCorners) {
    Pixels out(s.width, s.height);
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            const int colour = siteColour(F, A, x, y);
            std::vector<int> horizontal;
            std::vector<int> vertical;
            std::vector<int> diagonal;
            for (const int dx : {-1, 1}) {
                if (inside(s, x + dx, y)) {
                    horizontal.push_back(s.at(x + dx, y));
                }
                if (inside(s, x, y + dx)) {
                    vertical.push_back(s.at(x, y + dx));
                }
                for (const int dy : {-1, 1}) {
                    if (inside(s, x + dx, y + dy)) {
                        diagonal.push_back(s.at(x + dx, y + dy));
                    }
                }
            }
            std::array<int, 3> p{};
            p[colour] = s.at(x, y);
            if (colour == 1) {
                // At a green site the left neighbour tells which colour shares the row; column 0
                // has none, so it asks column 1. The colour above and below is then the remaining
                // one.
                const int rowColour = siteColour(F, A, x == 0 ? 1 : x - 1, y);
                p[rowColour] = mean(horizontal);
                p[2 - rowColour] = mean(vertical);
            } else {
                p[2 - colour] = mean(diagonal);
                // With both pairs complete, green follows the direction that changes less.
                // Horizontal 10 and 14 against vertical 20 and 50 differ by 4 and 30, so green is
                // 12; on a tie all four are averaged.
                if (horizontal.size() == 2 && vertical.size() == 2) {
                    const int hd = std::abs(horizontal[1] - horizontal[0]);
                    const int vd = std::abs(vertical[1] - vertical[0]);
                    p[1] = hd < vd ? mean(horizontal)
                           : hd > vd
                               ? mean(vertical)
                               : (horizontal[0] + horizontal[1] + vertical[0] + vertical[1]) >> 2;
                } else if (horizontal.size() == 2) {
                    // On the top and bottom rows the lone vertical neighbour is ignored, not mixed
                    // in.
                    p[1] = mean(horizontal);
                } else if (vertical.size() == 2) {
                    p[1] = mean(vertical);
                } else if (halveBlueCorners && colour == 0) {
                    // Halving before adding drops both low bits: 5 and 7 give 2 + 3 = 5, where the
                    // branch below gives 12 >> 1 = 6. Both read element 0 of each list, so the
                    // frame needs at least two columns and two rows.
                    p[1] = (horizontal[0] >> 1) + (vertical[0] >> 1);
                } else {
                    p[1] = (horizontal[0] + vertical[0]) >> 1;
                }
            }
            out.at(x, y) = p;
        }
    }
    return out;
}

Pixels blockRule(const Values& s, int F, int A) {
    Pixels out(s.width, s.height);
    for (int j = 0; j < s.height; ++j) {
        for (int i = 0; i < s.width; ++i) {
            // The block ends at the pixel itself, and column 0 shares the block of column 1, as
            // row 0 shares that of row 1.
            const int i0 = i >= 1 ? i - 1 : 0;
            const int j0 = j >= 1 ? j - 1 : 0;
            std::array<int, 3> p{};
            std::vector<int> greens;
            int rowZeroGreen = -1;
            int columnZeroGreen = -1;
            for (int y = j0; y <= j0 + 1; ++y) {
                for (int x = i0; x <= i0 + 1; ++x) {
                    const int colour = siteColour(F, A, x, y);
                    if (colour != 1) {
                        p[colour] = s.at(x, y);
                        continue;
                    }
                    greens.push_back(s.at(x, y));
                    if (y == 0) {
                        rowZeroGreen = s.at(x, y);
                    }
                    if (x == 0) {
                        columnZeroGreen = s.at(x, y);
                    }
                }
            }
            if (i == 0 && j == 0) {
                p[1] = siteColour(F, A, 0, 0) == 1 ? s.at(0, 0) : mean(greens);
            } else if (j == 0) {
                // Along the top row only the green lying in row 0 counts, not the block's mean;
                // the left column does the same with column 0.
                p[1] = rowZeroGreen;
            } else if (i == 0) {
                p[1] = columnZeroGreen;
            } else {
                p[1] = mean(greens);
            }
            out.at(i, j) = p;
        }
    }
    return out;
}

// A zero flipV reverses the rows, so row 0 lands in the last one; a nonzero value keeps them. In a
// width of 6, flipX moves column 0 to column 5.
Pixels placePixels(const Pixels& source, int flipX, int flipV) {
    Pixels moved(source.width, source.height);
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            moved.at(flipX ? source.width - 1 - x : x, flipV ? y : source.height - 1 - y) =
                source.at(x, y);
        }
    }
    return moved;
}

}  // namespace vobx::test

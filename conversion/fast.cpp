// Fast demosaic. For every position (c, r) the window is the position itself, its left
// neighbour co = c - 1 and the row above ro = r - 1; the first row looks at the row below
// (ro = 1) and the first column at the column to its right (co = 1):
//
//   green site:       green = s(c, r), row colour = s(co, r), other colour = s(c, ro)
//   red or blue site: own = s(c, r), opposite = s(co, ro), green = s(co, r)
//                     (column 0 of the rows below the first: green = s(0, ro))
//
// The single-pass kernels apply the rule to the input in source order and write each
// result at its flipped place; the two-pass kernels apply it in buffer order, so under a
// flip their neighbours come from the other side. The samples a placement would leave in
// the buffer are just the frame read in buffer order (rows by the vertical flip, columns
// from the right end when mirrored), so the two-pass kernels apply the rule to the frame
// read that way, in one pass; the fill passes apply it to a placed buffer in place.

#include "conversion/fast.h"

#include "colour/colour_avx512.h"

#include "conversion/detail/kernel_form.h"
#include "conversion/detail/pixel_io.h"
#include "conversion/detail/rows.h"
#include "conversion/placement.h"

#include <type_traits>
#include <utility>

#if VOBX_SIMD_X86
#include <immintrin.h>
#endif

namespace vobx {
namespace {

using namespace detail;

// A frame row read from its right end: s(x) is sample W - 1 - x.
template <class Reader>
struct ReversedSampleRow {
    const std::uint8_t* row;
    Reader reader;
    int width;
    auto operator()(int x, int) const { return reader.at(row, width - 1 - x); }
};

// Readers of 12-bit packed pairs that take bytes 0 and 1 of each group.
template <class Reader>
constexpr bool kPlacedPacked = false;
template <bool kTable>
constexpr bool kPlacedPacked<ReadPacked<kTable, 1>> = true;

// A 12-bit packed row as the two-pass road reads it, from its left or its right end:
// sample x is byte 3x / 2, rounded down, of the row (byte 0 of its group for an even x,
// byte 1 for an odd one).
template <class Reader, bool kReversed>
struct PackedSampleRow {
    const std::uint8_t* row;
    Reader reader;
    int width;
    auto operator()(int x, int) const {
        const int sample = kReversed ? width - 1 - x : x;
        return reader.map(row[(3 * sample) >> 1]);
    }
};

#if VOBX_SIMD_X86

// The AVX2 rows. A block is 32 pixels from an even column x (at least 2); its rule reads
// columns x - 1 to x + 32 of the row and of its other row, as four 16-sample windows
// starting at x - 1, x + 1, x + 15 and x + 17. Each 16-byte lane of output draws from one
// window of each row, so two byte shuffles and an or give it; mirrored blocks go to the
// mirrored place with their pixels in reverse order.
constexpr int kWindowStart[4] = {-1, 1, 15, 17};

template <int kBytes>
struct FastShape {
    static constexpr int kPixels = 32;
    static constexpr int kChunks = kBytes;  // 32 pixels of kBytes in 32-byte chunks
    static constexpr int kLanes = 2 * kChunks;
};

template <int kBytes>
struct FastPlan {
    int window[FastShape<kBytes>::kLanes]{};
    std::uint8_t fromRow[32 * FastShape<kBytes>::kChunks]{};
    std::uint8_t fromOther[32 * FastShape<kBytes>::kChunks]{};
    bool valid = true;
};

// Where the rule takes channel c of block pixel p: the row itself or the other row, and
// the column relative to the block.
struct Site {
    bool other;
    int column;
};

// The rule for pixel p of a block, p even at an even column:
//   G K rows: p even: G = s(p), K = s(p - 1), Q = o(p);     p odd: G = s(p - 1), K = s(p), Q = o(p
//   - 1) K G rows: p even: K = s(p), G = s(p - 1), Q = o(p - 1); p odd: K = s(p - 1), G = s(p), Q =
//   o(p)
template <bool kEvenGreen, int kK>
constexpr Site fastSource(int p, int c) {
    const bool even = p % 2 == 0;
    const int shared = even == kEvenGreen ? p : p - 1;  // the G K row's pair column
    if (kEvenGreen) {
        if (c == kGreen) {
            return {false, shared};
        }
        return c == kK ? Site{false, even ? p - 1 : p} : Site{true, shared};
    }
    if (c == kK) {
        return {false, even ? p : p - 1};
    }
    return {c != kGreen, even ? p - 1 : p};
}

template <int kBytes, bool kEvenGreen, int kK, bool kMirror>
constexpr FastPlan<kBytes> makeFastPlan() {
    using Shape = FastShape<kBytes>;
    FastPlan<kBytes> plan;
    for (int lane = 0; lane < Shape::kLanes; ++lane) {
        int low = 1000;
        int high = -1000;
        for (int n = 16 * lane; n < 16 * lane + 16; ++n) {
            const int c = n % kBytes;
            if (c == 3) {
                continue;
            }
            const int q = n / kBytes;
            const int column = fastSource<kEvenGreen, kK>(kMirror ? 31 - q : q, c).column;
            low = column < low ? column : low;
            high = column > high ? column : high;
        }
        int w = 0;
        while (w < 4 && !(kWindowStart[w] <= low && kWindowStart[w] + 15 >= high)) {
            ++w;
        }
        if (w == 4) {
            plan.valid = false;
            w = 0;
        }
        plan.window[lane] = w;
        for (int n = 16 * lane; n < 16 * lane + 16; ++n) {
            const int c = n % kBytes;
            plan.fromRow[n] = plan.fromOther[n] = 0x80;
            if (c == 3) {
                continue;
            }
            const int q = n / kBytes;
            const Site site = fastSource<kEvenGreen, kK>(kMirror ? 31 - q : q, c);
            const auto pick = static_cast<std::uint8_t>(site.column - kWindowStart[w]);
            (site.other ? plan.fromOther : plan.fromRow)[n] = pick;
        }
    }
    return plan;
}

VOBX_TARGET_AVX2 inline __m128i load128(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

VOBX_TARGET_AVX2 inline __m256i load256(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The four windows of a block at column x come as two registers: (x - 1, x + 15) and
// (x + 1, x + 17), each 32 consecutive samples. From a raw row they are 8-bit bytes, or
// one byte of each 16-bit sample.
struct ByteWindows {
    const std::uint8_t* row;
    VOBX_TARGET_AVX2 void load(int x, __m256i& ac, __m256i& bd) const {
        ac = load256(row + x - 1);
        bd = load256(row + x + 1);
    }
};

template <int kOffset>
struct HighByteWindows {
    const std::uint8_t* row;
    VOBX_TARGET_AVX2 static __m256i half(__m256i t) {
        if constexpr (kOffset == 1) {
            return _mm256_srli_epi16(t, 8);
        } else {
            return _mm256_and_si256(t, _mm256_set1_epi16(0x00FF));
        }
    }
    // 32 samples from column x; the pack works per lane and leaves the quarters in the
    // order 0, 2, 1, 3.
    VOBX_TARGET_AVX2 __m256i samples(int x) const {
        const std::uint8_t* p = row + 2 * x;
        return _mm256_permute4x64_epi64(
            _mm256_packus_epi16(half(load256(p)), half(load256(p + 32))), 0xD8);
    }
    VOBX_TARGET_AVX2 void load(int x, __m256i& ac, __m256i& bd) const {
        ac = samples(x - 1);
        bd = samples(x + 1);
    }
};

// Placed samples of a buffer row, windows starting at odd pixels: the odd pixels hold
// channel kOddChannel, the even ones kEvenChannel.
template <int kBytes, int kEvenChannel, int kOddChannel>
struct PlacedWindows {
    struct Picks {
        alignas(16) std::uint8_t pick[kBytes][16];  // 16 pixels lie in kBytes loads
    };
    static constexpr Picks kPicks = [] {
        Picks picks{};
        for (int i = 0; i < 16; ++i) {
            const int byte = kBytes * i + (i % 2 ? kEvenChannel : kOddChannel);
            for (int l = 0; l < kBytes; ++l) {
                picks.pick[l][i] = byte / 16 == l ? static_cast<std::uint8_t>(byte % 16) : 0x80;
            }
        }
        return picks;
    }();
    const std::uint8_t* row;
    // Load l of the 16 pixels from p in the low lane and of the 16 after them in the
    // high lane, with the placed bytes picked.
    VOBX_TARGET_AVX2 static __m256i pick(const std::uint8_t* p, int l) {
        const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(kPicks.pick[l]));
        return _mm256_shuffle_epi8(
            _mm256_set_m128i(load128(p + 16 * kBytes + 16 * l), load128(p + 16 * l)),
            _mm256_broadcastsi128_si256(mask));
    }
    // Thirty-two samples from pixel x, x odd.
    VOBX_TARGET_AVX2 __m256i samples(int x) const {
        const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * kBytes;
        const __m256i v = _mm256_or_si256(_mm256_or_si256(pick(p, 0), pick(p, 1)), pick(p, 2));
        if constexpr (kBytes == 4) {
            return _mm256_or_si256(v, pick(p, 3));
        } else {
            return v;
        }
    }
    VOBX_TARGET_AVX2 void load(int x, __m256i& ac, __m256i& bd) const {
        ac = samples(x - 1);
        bd = samples(x + 1);
    }
};

template <int kBytes, bool kEvenGreen, int kK, bool kMirror>
alignas(32) inline constexpr FastPlan<kBytes> kFastPlan =
    makeFastPlan<kBytes, kEvenGreen, kK, kMirror>();

// Lane selector of window w (at x - 1, x + 1, x + 15, x + 17) for a permute of the
// register pair (x - 1 | x + 15, x + 1 | x + 17).
constexpr int laneOf(int w) {
    constexpr int kLane[4] = {0, 2, 1, 3};
    return kLane[w];
}

// One 32-byte chunk of a block; the plan is a constant, so the window choice is too.
template <int kBytes, bool kEvenGreen, int kK, bool kMirror, int kChunk>
VOBX_TARGET_AVX2 inline void fastChunk(const __m256i* s, const __m256i* o, std::uint8_t* block) {
    constexpr const FastPlan<kBytes>& kPlan = kFastPlan<kBytes, kEvenGreen, kK, kMirror>;
    static_assert(kPlan.valid);
    constexpr int kSelect = laneOf(kPlan.window[2 * kChunk]) | laneOf(kPlan.window[2 * kChunk + 1])
                                                                   << 4;
    const __m256i fromRow = _mm256_shuffle_epi8(_mm256_permute2x128_si256(s[0], s[1], kSelect),
                                                load256(&kPlan.fromRow[32 * kChunk]));
    const __m256i fromOther = _mm256_shuffle_epi8(_mm256_permute2x128_si256(o[0], o[1], kSelect),
                                                  load256(&kPlan.fromOther[32 * kChunk]));
    __m256i out = _mm256_or_si256(fromRow, fromOther);
    __m256i* chunk = reinterpret_cast<__m256i*>(block + 32 * kChunk);
    if constexpr (kBytes == 4) {
        const __m256i keepFourth = _mm256_set1_epi32(static_cast<int>(0x80000000u));
        out = _mm256_blendv_epi8(out, _mm256_loadu_si256(chunk), keepFourth);
    }
    _mm256_storeu_si256(chunk, out);
}

template <int kBytes, bool kEvenGreen, int kK, bool kMirror, int... kChunks>
VOBX_TARGET_AVX2 inline void fastChunks(std::integer_sequence<int, kChunks...>, const __m256i* s,
                                        const __m256i* o, std::uint8_t* block) {
    (fastChunk<kBytes, kEvenGreen, kK, kMirror, kChunks>(s, o, block), ...);
}

template <int kBytes, bool kEvenGreen, int kK, bool kMirror, class RowWindows, class OtherWindows>
VOBX_TARGET_AVX2 int fastRowAvx2(const RowWindows s, const OtherWindows o, std::uint8_t* dst,
                                 int width) {
    using Shape = FastShape<kBytes>;
    int x = 2;
    if (x + Shape::kPixels + 1 > width) {
        return 0;
    }
    // The windows of the next block are loaded before this block is stored: in the fill
    // pass they overlap the bytes just written, and a load that overlaps a pending store
    // must wait for it.
    __m256i sw[2];
    __m256i ow[2];
    s.load(x, sw[0], sw[1]);
    o.load(x, ow[0], ow[1]);
    for (;;) {
        const int next = x + Shape::kPixels;
        const bool more = next + Shape::kPixels + 1 <= width;
        __m256i nextSw[2] = {sw[0], sw[1]};
        __m256i nextOw[2] = {ow[0], ow[1]};
        if (more) {
            s.load(next, nextSw[0], nextSw[1]);
            o.load(next, nextOw[0], nextOw[1]);
        }
        std::uint8_t* block =
            dst + static_cast<std::ptrdiff_t>(kMirror ? width - Shape::kPixels - x : x) * kBytes;
        fastChunks<kBytes, kEvenGreen, kK, kMirror>(
            std::make_integer_sequence<int, Shape::kChunks>{}, sw, ow, block);
        x = next;
        if (!more) {
            return x - 2;
        }
        sw[0] = nextSw[0];
        sw[1] = nextSw[1];
        ow[0] = nextOw[0];
        ow[1] = nextOw[1];
    }
}

// Raw rows also take a shorter road: every 16-byte output lane loads its own window of
// the row and of the other row and picks its bytes from them directly; the lanes of a
// block never need more consecutive columns than a window holds. A gather says where
// the byte of column d lies relative to the block's anchor, for samples of one or two
// bytes (taking one byte or the whole word) or 12-bit packed pairs (bytes 0 and 1 of each
// group), and whether the row is read from its right end (the two-pass road under a
// mirror).
enum class Pick { kByte0, kByte1, kWordLittle, kWordBig, kPacked };

template <int kElement, Pick kPick, bool kReversed>
struct Gather {
    static constexpr Pick kPicks = kPick;
    static constexpr bool kFromRight = kReversed;
    // Floor of a half, also for negative numbers.
    static constexpr int half(int v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }
    // Byte offset of column d from the anchor, the block's first column or, read from
    // the right end, the sample W - 1 - x (an odd sample, as W is even and x even).
    static constexpr int byteOf(int d) {
        if constexpr (kPick == Pick::kPacked) {
            return kReversed ? half(1 - 3 * d) : half(3 * d);
        } else {
            return (kReversed ? -d : d) * kElement;
        }
    }
    static constexpr int lastByteOf(int d) {
        return byteOf(d) + (kPick == Pick::kPacked ? 0 : kElement - 1);
    }
    static std::ptrdiff_t anchor(int x, int width) {
        const std::ptrdiff_t sample = kReversed ? width - 1 - x : x;
        return kPick == Pick::kPacked ? 3 * sample / 2 : sample * kElement;
    }
};

template <int kBytes>
struct GatherPlan {
    int offset[FastShape<kBytes>::kLanes]{};  // window start, in bytes from the anchor
    std::uint8_t fromRow[32 * FastShape<kBytes>::kChunks]{};
    std::uint8_t fromOther[32 * FastShape<kBytes>::kChunks]{};
    bool valid = true;
};

// Channel of output byte n (-1 for the fourth byte).
template <int kBytes>
constexpr int channelOf(int n) {
    if constexpr (kBytes == 6) {
        return (n % 6) / 2;
    } else {
        return n % kBytes == 3 ? -1 : n % kBytes;
    }
}

template <class G>
constexpr int pickByte(int n) {
    switch (G::kPicks) {
        case Pick::kByte1:
            return 1;
        case Pick::kWordLittle:
            return n % 2;
        case Pick::kWordBig:
            return 1 - n % 2;
        default:
            return 0;
    }
}

template <int kBytes, class G, bool kEvenGreen, int kK, bool kMirror>
constexpr GatherPlan<kBytes> makeGatherPlan() {
    using Shape = FastShape<kBytes>;
    // A block may read columns -1 to 32.
    const int lowest = G::kFromRight ? G::byteOf(32) : G::byteOf(-1);
    const int highest = G::kFromRight ? G::lastByteOf(-1) : G::lastByteOf(32);
    GatherPlan<kBytes> plan;
    for (int lane = 0; lane < Shape::kLanes; ++lane) {
        int low = 1000;
        int high = -1000;
        for (int n = 16 * lane; n < 16 * lane + 16; ++n) {
            if (channelOf<kBytes>(n) < 0) {
                continue;
            }
            const int q = n / kBytes;
            const Site site =
                fastSource<kEvenGreen, kK>(kMirror ? 31 - q : q, channelOf<kBytes>(n));
            const int byte = G::byteOf(site.column) + pickByte<G>(n);
            low = byte < low ? byte : low;
            high = byte > high ? byte : high;
        }
        const int start = low < highest - 15 ? low : highest - 15;
        plan.valid = plan.valid && start >= lowest && start + 15 >= high;
        plan.offset[lane] = start;
        for (int n = 16 * lane; n < 16 * lane + 16; ++n) {
            plan.fromRow[n] = plan.fromOther[n] = 0x80;
            if (channelOf<kBytes>(n) < 0) {
                continue;
            }
            const int q = n / kBytes;
            const Site site =
                fastSource<kEvenGreen, kK>(kMirror ? 31 - q : q, channelOf<kBytes>(n));
            const auto pick =
                static_cast<std::uint8_t>(G::byteOf(site.column) + pickByte<G>(n) - start);
            (site.other ? plan.fromOther : plan.fromRow)[n] = pick;
        }
    }
    return plan;
}

template <int kBytes, class G, bool kEvenGreen, int kK, bool kMirror>
alignas(32) inline constexpr GatherPlan<kBytes> kGatherPlan =
    makeGatherPlan<kBytes, G, kEvenGreen, kK, kMirror>();

template <int kBytes, class G, bool kEvenGreen, int kK, bool kMirror, int kChunk>
VOBX_TARGET_AVX2 inline void gatherChunk(const std::uint8_t* s, const std::uint8_t* o,
                                         std::uint8_t* block) {
    constexpr const auto& kPlan = kGatherPlan<kBytes, G, kEvenGreen, kK, kMirror>;
    static_assert(kPlan.valid);
    constexpr int kLow = kPlan.offset[2 * kChunk];
    constexpr int kHigh = kPlan.offset[2 * kChunk + 1];
    const __m256i fromRow =
        _mm256_shuffle_epi8(_mm256_set_m128i(load128(s + kHigh), load128(s + kLow)),
                            load256(&kPlan.fromRow[32 * kChunk]));
    const __m256i fromOther =
        _mm256_shuffle_epi8(_mm256_set_m128i(load128(o + kHigh), load128(o + kLow)),
                            load256(&kPlan.fromOther[32 * kChunk]));
    __m256i out = _mm256_or_si256(fromRow, fromOther);
    __m256i* chunk = reinterpret_cast<__m256i*>(block + 32 * kChunk);
    if constexpr (kBytes == 4) {
        const __m256i keepFourth = _mm256_set1_epi32(static_cast<int>(0x80000000u));
        out = _mm256_blendv_epi8(out, _mm256_loadu_si256(chunk), keepFourth);
    }
    _mm256_storeu_si256(chunk, out);
}

template <int kBytes, class G, bool kEvenGreen, int kK, bool kMirror, int... kChunks>
VOBX_TARGET_AVX2 inline void gatherChunks(std::integer_sequence<int, kChunks...>,
                                          const std::uint8_t* s, const std::uint8_t* o,
                                          std::uint8_t* block) {
    (gatherChunk<kBytes, G, kEvenGreen, kK, kMirror, kChunks>(s, o, block), ...);
}

template <int kBytes, class G, bool kEvenGreen, int kK, bool kMirror>
VOBX_TARGET_AVX2 int gatherRowAvx2(const std::uint8_t* s, const std::uint8_t* o, std::uint8_t* dst,
                                   int width) {
    using Shape = FastShape<kBytes>;
    int x = 2;
    for (; x + Shape::kPixels + 1 <= width; x += Shape::kPixels) {
        std::uint8_t* block =
            dst + static_cast<std::ptrdiff_t>(kMirror ? width - Shape::kPixels - x : x) * kBytes;
        const std::ptrdiff_t anchor = G::anchor(x, width);
        gatherChunks<kBytes, G, kEvenGreen, kK, kMirror>(
            std::make_integer_sequence<int, Shape::kChunks>{}, s + anchor, o + anchor, block);
    }
    return x - 2;
}

// The AVX-512 rows. A block is 64 pixels from an even column x; each 64-byte vector of
// its output takes its bytes from one 64-byte window of the row and one of the other row,
// each loaded where that vector's columns lie: a byte permute of the first, then a permute
// of the second merged over it at the bytes the rule takes from the other row. The rows
// are raw frame rows, never the output, so the last block of a row may overlap the one
// before it and write some pixels again with the same bytes.
template <int kBytes>
struct WidePlan {
    static constexpr int kPixels = 64;
    int rowOffset[kBytes]{};  // window starts, in bytes from the anchor
    int otherOffset[kBytes]{};
    std::uint8_t fromRow[64 * kBytes]{};
    std::uint8_t fromOther[64 * kBytes]{};
    std::uint64_t other[kBytes]{};  // the bytes of each vector taken from the other row
    bool valid = true;
};

template <int kBytes, class G, bool kEvenGreen, int kK, bool kMirror>
constexpr WidePlan<kBytes> makeWidePlan() {
    using Plan = WidePlan<kBytes>;
    // A block may read columns -1 to 63.
    const int lowest = G::kFromRight ? G::byteOf(Plan::kPixels - 1) : G::byteOf(-1);
    const int highest = G::kFromRight ? G::lastByteOf(-1) : G::lastByteOf(Plan::kPixels - 1);
    const auto siteOf = [](int n) {
        const int q = n / kBytes;
        return fastSource<kEvenGreen, kK>(kMirror ? Plan::kPixels - 1 - q : q,
                                          channelOf<kBytes>(n));
    };
    Plan plan;
    for (int v = 0; v < kBytes; ++v) {
        for (const bool fromOther : {false, true}) {
            int low = 1000;
            int high = -1000;
            for (int n = 64 * v; n < 64 * v + 64; ++n) {
                if (channelOf<kBytes>(n) >= 0 && siteOf(n).other == fromOther) {
                    const int byte = G::byteOf(siteOf(n).column) + pickByte<G>(n);
                    low = byte < low ? byte : low;
                    high = byte > high ? byte : high;
                }
            }
            const int start = low < highest - 63 ? low : highest - 63;
            plan.valid = plan.valid && start >= lowest && start + 63 >= high;
            (fromOther ? plan.otherOffset : plan.rowOffset)[v] = start;
            for (int n = 64 * v; n < 64 * v + 64; ++n) {
                if (channelOf<kBytes>(n) < 0 || siteOf(n).other != fromOther) {
                    continue;
                }
                const auto pick =
                    static_cast<std::uint8_t>(G::byteOf(siteOf(n).column) + pickByte<G>(n) - start);
                (fromOther ? plan.fromOther : plan.fromRow)[n] = pick;
                if (fromOther) {
                    plan.other[v] |= std::uint64_t{1} << (n - 64 * v);
                }
            }
        }
    }
    return plan;
}

template <int kBytes, class G, bool kEvenGreen, int kK, bool kMirror>
alignas(64) inline constexpr WidePlan<kBytes> kWidePlan =
    makeWidePlan<kBytes, G, kEvenGreen, kK, kMirror>();

VOBX_AVX512_WARNINGS_BEGIN

// A tone table of 256 bytes in four vectors, and 64 bytes looked up in it: the low seven
// bits of each pick from either half, the high bit picks the half.
struct ToneVectors {
    __m512i t[4];
};

VOBX_TARGET_AVX512 inline ToneVectors toneVectors(const std::uint8_t* table) {
    ToneVectors v;
    for (int i = 0; i < 4; ++i) {
        v.t[i] = _mm512_loadu_si512(table + 64 * i);
    }
    return v;
}

VOBX_TARGET_AVX512 inline __m512i lookUp(const ToneVectors& tone, __m512i v) {
    const __m512i low = _mm512_permutex2var_epi8(tone.t[0], v, tone.t[1]);
    const __m512i high = _mm512_permutex2var_epi8(tone.t[2], v, tone.t[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
}

// One output vector of a block; with kTable every sample byte goes through the tone table
// once it is in place (the fourth bytes of 32-bit pixels are not stored).
template <int kBytes, class G, bool kEvenGreen, int kK, bool kMirror, bool kTable, int kVector>
VOBX_TARGET_AVX512 inline void wideVector(const std::uint8_t* s, const std::uint8_t* o,
                                          std::uint8_t* block, const ToneVectors& tone) {
    constexpr const auto& kPlan = kWidePlan<kBytes, G, kEvenGreen, kK, kMirror>;
    static_assert(kPlan.valid);
    const __m512i fromRow =
        _mm512_permutexvar_epi8(_mm512_loadu_si512(&kPlan.fromRow[64 * kVector]),
                                _mm512_loadu_si512(s + kPlan.rowOffset[kVector]));
    __m512i out = _mm512_mask_permutexvar_epi8(fromRow, kPlan.other[kVector],
                                               _mm512_loadu_si512(&kPlan.fromOther[64 * kVector]),
                                               _mm512_loadu_si512(o + kPlan.otherOffset[kVector]));
    if constexpr (kTable) {
        out = lookUp(tone, out);
    }
    std::uint8_t* chunk = block + 64 * kVector;
    if constexpr (kBytes == 4) {
        // The fourth bytes stay as the buffer held them. (A byte-masked store costs no more
        // than a plain one here, where no later load overlaps it; loading the bytes to blend
        // them back in measured 0.107 against 0.075 ms for 8-bit to 32-bit.)
        constexpr __mmask64 kPixelBytes = 0x7777777777777777;
        _mm512_mask_storeu_epi8(chunk, kPixelBytes, out);
    } else {
        _mm512_storeu_si512(chunk, out);
    }
}

template <int kBytes, class G, bool kEvenGreen, int kK, bool kMirror, bool kTable, int... kVectors>
VOBX_TARGET_AVX512 inline void wideBlock(std::integer_sequence<int, kVectors...>,
                                         const std::uint8_t* s, const std::uint8_t* o,
                                         std::uint8_t* dst, int x, int width,
                                         const ToneVectors& tone) {
    std::uint8_t* block =
        dst +
        static_cast<std::ptrdiff_t>(kMirror ? width - WidePlan<kBytes>::kPixels - x : x) * kBytes;
    const std::ptrdiff_t anchor = G::anchor(x, width);
    (wideVector<kBytes, G, kEvenGreen, kK, kMirror, kTable, kVectors>(s + anchor, o + anchor, block,
                                                                      tone),
     ...);
}

// table: the tone table the samples go through, or nullptr.
template <int kBytes, class G, bool kEvenGreen, int kK, bool kMirror, bool kTable = false>
VOBX_TARGET_AVX512 int gatherRowAvx512(const std::uint8_t* s, const std::uint8_t* o,
                                       std::uint8_t* dst, int width,
                                       const std::uint8_t* table = nullptr) {
    constexpr int kPixels = WidePlan<kBytes>::kPixels;
    if (width < 2 + kPixels) {
        return 0;
    }
    ToneVectors tone{};
    if constexpr (kTable) {
        tone = toneVectors(table);
    }
    constexpr auto kVectors = std::make_integer_sequence<int, kBytes>{};
    int x = 2;
    for (; x + kPixels <= width; x += kPixels) {
        wideBlock<kBytes, G, kEvenGreen, kK, kMirror, kTable>(kVectors, s, o, dst, x, width, tone);
    }
    if (x < width) {
        wideBlock<kBytes, G, kEvenGreen, kK, kMirror, kTable>(kVectors, s, o, dst, width - kPixels,
                                                              width, tone);
    }
    return width - 2;
}

// The AVX-512 rows with the colour matrix in their writers, for 24- and 32-bit output: every
// 16 output pixels of a block take the byte lanes the colour pass works on, (b, 0, g, 0) and
// (r, 0, 0, 0), straight from one window of the row and one of the other row (32-bit pixels
// add their fourth byte, as the buffer holds it, to the red lane), and go through the matrix
// as the pass would take them from the written pixels.
struct WideMatrixPlan {
    static constexpr int kPixels = 64;
    static constexpr int kGroups = 4;  // of 16 pixels
    int rowOffset[kGroups]{};          // window starts, in bytes from the anchor
    int otherOffset[kGroups]{};
    // Per lane vector (0: blue and green, 1: red) and group: the controls for each window,
    // and the bytes they fill.
    std::uint8_t fromRow[2][kGroups][64]{};
    std::uint8_t fromOther[2][kGroups][64]{};
    std::uint64_t rowBytes[2][kGroups]{};
    std::uint64_t otherBytes[2][kGroups]{};
    bool valid = true;
};

template <class G, bool kEvenGreen, int kK, bool kMirror>
constexpr WideMatrixPlan makeWideMatrixPlan() {
    using Plan = WideMatrixPlan;
    static_assert(G::kPicks != Pick::kWordLittle && G::kPicks != Pick::kWordBig);
    const int lowest = G::kFromRight ? G::byteOf(Plan::kPixels - 1) : G::byteOf(-1);
    const int highest = G::kFromRight ? G::lastByteOf(-1) : G::lastByteOf(Plan::kPixels - 1);
    // The channel of byte e of lane vector l, -1 for the zero places.
    const auto channelAt = [](int l, int e) {
        return e % 4 == 0 ? (l == 0 ? kBlue : kRed) : e % 4 == 2 && l == 0 ? kGreen : -1;
    };
    const auto siteOf = [](int group, int e, int c) {
        const int q = 16 * group + e / 4;
        return fastSource<kEvenGreen, kK>(kMirror ? Plan::kPixels - 1 - q : q, c);
    };
    Plan plan;
    for (int group = 0; group < Plan::kGroups; ++group) {
        for (const bool fromOther : {false, true}) {
            int low = 1000;
            int high = -1000;
            for (int l = 0; l < 2; ++l) {
                for (int e = 0; e < 64; ++e) {
                    const int c = channelAt(l, e);
                    if (c >= 0 && siteOf(group, e, c).other == fromOther) {
                        const int byte = G::byteOf(siteOf(group, e, c).column) + pickByte<G>(0);
                        low = byte < low ? byte : low;
                        high = byte > high ? byte : high;
                    }
                }
            }
            const int start = low < highest - 63 ? low : highest - 63;
            plan.valid = plan.valid && start >= lowest && start + 63 >= high;
            (fromOther ? plan.otherOffset : plan.rowOffset)[group] = start;
            for (int l = 0; l < 2; ++l) {
                for (int e = 0; e < 64; ++e) {
                    const int c = channelAt(l, e);
                    if (c < 0 || siteOf(group, e, c).other != fromOther) {
                        continue;
                    }
                    const int byte = G::byteOf(siteOf(group, e, c).column) + pickByte<G>(0);
                    (fromOther ? plan.fromOther : plan.fromRow)[l][group][e] =
                        static_cast<std::uint8_t>(byte - start);
                    (fromOther ? plan.otherBytes : plan.rowBytes)[l][group] |= std::uint64_t{1}
                                                                               << e;
                }
            }
        }
    }
    return plan;
}

template <class G, bool kEvenGreen, int kK, bool kMirror>
inline constexpr WideMatrixPlan kWideMatrixPlan = makeWideMatrixPlan<G, kEvenGreen, kK, kMirror>();

// Lane vector l of a group from its windows; a window that fills none of its bytes is not
// read.
template <const WideMatrixPlan& kPlan, int kLane, int kGroup>
VOBX_TARGET_AVX512 inline __m512i laneBytes(const std::uint8_t* s, const std::uint8_t* o) {
    constexpr __mmask64 kRow = kPlan.rowBytes[kLane][kGroup];
    constexpr __mmask64 kOther = kPlan.otherBytes[kLane][kGroup];
    const std::uint8_t* fromRow = kPlan.fromRow[kLane][kGroup];
    const std::uint8_t* fromOther = kPlan.fromOther[kLane][kGroup];
    const std::uint8_t* sw = s + kPlan.rowOffset[kGroup];
    const std::uint8_t* ow = o + kPlan.otherOffset[kGroup];
    if constexpr (kOther == 0) {
        return _mm512_maskz_permutexvar_epi8(kRow, _mm512_loadu_si512(fromRow),
                                             _mm512_loadu_si512(sw));
    } else if constexpr (kRow == 0) {
        return _mm512_maskz_permutexvar_epi8(kOther, _mm512_loadu_si512(fromOther),
                                             _mm512_loadu_si512(ow));
    } else {
        return _mm512_mask_permutexvar_epi8(
            _mm512_maskz_permutexvar_epi8(kRow, _mm512_loadu_si512(fromRow),
                                          _mm512_loadu_si512(sw)),
            kOther, _mm512_loadu_si512(fromOther), _mm512_loadu_si512(ow));
    }
}

// The controls of the last steps: from packBytes' bytes to pixels, and for 32-bit pixels
// the fourth byte of each to the third byte of its red lane.
struct MatrixControls {
    __m512i packed;
    __m512i fourth;
};

// Sixteen pixels of a block through the matrix; keep says which of them are stored (32-bit
// pixels only: an overlapping block must not take the fourth bytes of pixels already
// written as theirs).
template <int kBytes, class G, bool kEvenGreen, int kK, bool kMirror, int kGroup>
VOBX_TARGET_AVX512 inline void wideMatrixGroup(const colour::avx512::Avx512Matrix& m,
                                               const MatrixControls& c, const std::uint8_t* s,
                                               const std::uint8_t* o, std::uint8_t* block,
                                               std::uint64_t keep) {
    constexpr const WideMatrixPlan& kPlan = kWideMatrixPlan<G, kEvenGreen, kK, kMirror>;
    static_assert(kPlan.valid);
    const __m512i bg = laneBytes<kPlan, 0, kGroup>(s, o);
    const __m512i r = laneBytes<kPlan, 1, kGroup>(s, o);
    if constexpr (kBytes == 3) {
        colour::avx512::store48(block + 48 * kGroup,
                                colour::avx512::bgr24Through(m, c.packed, bg, r));
    } else {
        std::uint8_t* p = block + 64 * kGroup;
        constexpr __mmask64 kThirdBytes = 0x4444444444444444;
        const __m512i rx =
            _mm512_mask_shuffle_epi8(r, kThirdBytes, _mm512_loadu_si512(p), c.fourth);
        const __m512i out = colour::avx512::bgr32Through(m, c.packed, bg, rx);
        const auto k = static_cast<__mmask16>(keep >> (16 * kGroup));
        if (k == 0xffff) {
            _mm512_storeu_si512(p, out);
        } else {
            _mm512_mask_storeu_epi32(p, k, out);
        }
    }
}

template <int kBytes, class G, bool kEvenGreen, int kK, bool kMirror, int... kGroups>
VOBX_TARGET_AVX512 inline void wideMatrixBlock(std::integer_sequence<int, kGroups...>,
                                               const colour::avx512::Avx512Matrix& m,
                                               const MatrixControls& c, const std::uint8_t* s,
                                               const std::uint8_t* o, std::uint8_t* dst, int x,
                                               int width, std::uint64_t keep) {
    std::uint8_t* block =
        dst +
        static_cast<std::ptrdiff_t>(kMirror ? width - WideMatrixPlan::kPixels - x : x) * kBytes;
    const std::ptrdiff_t anchor = G::anchor(x, width);
    (wideMatrixGroup<kBytes, G, kEvenGreen, kK, kMirror, kGroups>(m, c, s + anchor, o + anchor,
                                                                  block, keep),
     ...);
}

template <int kBytes, class G, bool kEvenGreen, int kK, bool kMirror>
VOBX_TARGET_AVX512 int matrixRowAvx512(const std::uint8_t* s, const std::uint8_t* o,
                                       std::uint8_t* dst, int width, const std::int16_t* matrix) {
    constexpr int kPixels = WideMatrixPlan::kPixels;
    if (width < 2 + kPixels) {
        return 0;
    }
    const colour::avx512::Avx512Matrix m = colour::avx512::bgrMatrix(matrix, kBytes == 4);
    const MatrixControls c{
        colour::avx512::load(kBytes == 3 ? colour::avx512::kPacked24 : colour::avx512::kPacked32),
        colour::avx512::load(colour::avx512::kFourthToThird)};
    constexpr auto kGroups = std::make_integer_sequence<int, WideMatrixPlan::kGroups>{};
    constexpr std::uint64_t kAll = ~std::uint64_t{0};
    int x = 2;
    for (; x + kPixels <= width; x += kPixels) {
        wideMatrixBlock<kBytes, G, kEvenGreen, kK, kMirror>(kGroups, m, c, s, o, dst, x, width,
                                                            kAll);
    }
    // The overlap computes its pixels again from the input, never from what was written; of
    // 32-bit pixels it stores only those not written yet, the last width - x of the row.
    if (x < width) {
        const int fresh = width - x;
        const std::uint64_t keep = kBytes == 3 ? kAll
                                   : kMirror   ? (std::uint64_t{1} << fresh) - 1
                                               : kAll << (kPixels - fresh);
        wideMatrixBlock<kBytes, G, kEvenGreen, kK, kMirror>(kGroups, m, c, s, o, dst,
                                                            width - kPixels, width, keep);
    }
    return width - 2;
}
VOBX_AVX512_WARNINGS_END

// The gather of the widest form the call may use.
template <int kBytes, class G, bool kEvenGreen, int kK, bool kMirror>
int gatherRowWidest(simd::Isa isa, const std::uint8_t* s, const std::uint8_t* o, std::uint8_t* dst,
                    int width) {
    return isa >= simd::Isa::kAvx512
               ? gatherRowAvx512<kBytes, G, kEvenGreen, kK, kMirror>(s, o, dst, width)
               : gatherRowAvx2<kBytes, G, kEvenGreen, kK, kMirror>(s, o, dst, width);
}

// The gather that reads a row through the reader, when there is one.
template <class Reader, bool kReversed>
struct GatherOf {
    using Type = void;
};
template <bool kReversed>
struct GatherOf<Read8<false>, kReversed> {
    using Type = Gather<1, Pick::kByte0, kReversed>;
};
template <bool kReversed>
struct GatherOf<ReadPacked<false, 1>, kReversed> {
    using Type = Gather<1, Pick::kPacked, kReversed>;
};
template <bool kBigEndian, bool kReversed>
struct GatherOf<Read16Word<false, kBigEndian>, kReversed> {
    using Type = Gather<2, kBigEndian ? Pick::kWordBig : Pick::kWordLittle, kReversed>;
};

template <int kBytes, bool kEvenGreen, int kK, bool kMirror, bool kReversed, class Reader>
int gatherRow(simd::Isa isa, const Reader& reader, const std::uint8_t* s, const std::uint8_t* o,
              std::uint8_t* dst, int width) {
    if constexpr (std::is_same_v<Reader, Read16High<false>>) {
        return reader.msb ? gatherRowWidest<kBytes, Gather<2, Pick::kByte1, kReversed>, kEvenGreen,
                                            kK, kMirror>(isa, s, o, dst, width)
                          : gatherRowWidest<kBytes, Gather<2, Pick::kByte0, kReversed>, kEvenGreen,
                                            kK, kMirror>(isa, s, o, dst, width);
    } else if constexpr (!std::is_void_v<typename GatherOf<Reader, kReversed>::Type>) {
        return gatherRowWidest<kBytes, typename GatherOf<Reader, kReversed>::Type, kEvenGreen, kK,
                               kMirror>(isa, s, o, dst, width);
    } else if constexpr (std::is_same_v<Reader, Read8<true>> ||
                         std::is_same_v<Reader, ReadPacked<true, 1>>) {
        // Bytes through an 8-bit tone table: the AVX-512 rows look them up 64 at a time.
        using G = typename GatherOf<std::conditional_t<std::is_same_v<Reader, Read8<true>>,
                                                       Read8<false>, ReadPacked<false, 1>>,
                                    kReversed>::Type;
        return isa >= simd::Isa::kAvx512
                   ? gatherRowAvx512<kBytes, G, kEvenGreen, kK, kMirror, true>(s, o, dst, width,
                                                                               reader.table)
                   : 0;
    } else {
        return 0;
    }
}

// The SSE2 rows, 32-bit pixels only (the 24-bit layout needs byte shuffles, which SSE2
// lacks). A block is 16 pixels from an even column x; by the rule each channel of pixel p
// is the sample p or p - 1 of the row or of the other row, chosen by the parity of p, so
// byte selects between a window and the same window one column to the left give the
// blue, green and red planes, which unpack into pixels.
template <int kOffset>
inline __m128i highBytesSse2(const std::uint8_t* row, int x) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * x));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * x + 16));
    if constexpr (kOffset == 1) {
        a = _mm_srli_epi16(a, 8);
        b = _mm_srli_epi16(b, 8);
    } else {
        const __m128i low = _mm_set1_epi16(0x00FF);
        a = _mm_and_si128(a, low);
        b = _mm_and_si128(b, low);
    }
    return _mm_packus_epi16(a, b);
}

// Sixteen samples from column x: -1 for 8-bit rows, else the byte of each 16-bit sample.
template <int kOffset>
inline __m128i samplesSse2(const std::uint8_t* row, int x) {
    if constexpr (kOffset < 0) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    } else {
        return highBytesSse2<kOffset>(row, x);
    }
}

template <bool kEvenGreen, int kK, bool kMirror, int kOffset>
int fastRow32Sse2(const std::uint8_t* s, const std::uint8_t* o, std::uint8_t* dst, int width) {
    const __m128i even = _mm_set1_epi16(0x00FF);  // the even pixels of a block
    const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const auto pick = [&](__m128i atEven, __m128i atOdd) {
        return _mm_or_si128(_mm_and_si128(even, atEven), _mm_andnot_si128(even, atOdd));
    };
    int x = 2;
    for (; x + 16 <= width; x += 16) {
        const __m128i s0 = samplesSse2<kOffset>(s, x);
        const __m128i sLeft = samplesSse2<kOffset>(s, x - 1);
        const __m128i o0 = samplesSse2<kOffset>(o, x);
        const __m128i oLeft = samplesSse2<kOffset>(o, x - 1);
        const __m128i green = kEvenGreen ? pick(s0, sLeft) : pick(sLeft, s0);
        const __m128i own = kEvenGreen ? pick(sLeft, s0) : pick(s0, sLeft);
        const __m128i other = kEvenGreen ? pick(o0, oLeft) : pick(oLeft, o0);
        const __m128i blue = kK == kBlue ? own : other;
        const __m128i red = kK == kBlue ? other : own;
        const __m128i zero = _mm_setzero_si128();
        const __m128i bgLow = _mm_unpacklo_epi8(blue, green);
        const __m128i bgHigh = _mm_unpackhi_epi8(blue, green);
        const __m128i rLow = _mm_unpacklo_epi8(red, zero);
        const __m128i rHigh = _mm_unpackhi_epi8(red, zero);
        const __m128i quads[4] = {_mm_unpacklo_epi16(bgLow, rLow), _mm_unpackhi_epi16(bgLow, rLow),
                                  _mm_unpacklo_epi16(bgHigh, rHigh),
                                  _mm_unpackhi_epi16(bgHigh, rHigh)};
        std::uint8_t* block = dst + static_cast<std::ptrdiff_t>(kMirror ? width - 16 - x : x) * 4;
        for (int j = 0; j < 4; ++j) {
            const __m128i q =
                kMirror ? _mm_shuffle_epi32(quads[3 - j], _MM_SHUFFLE(0, 1, 2, 3)) : quads[j];
            __m128i* p = reinterpret_cast<__m128i*>(block + 16 * j);
            _mm_storeu_si128(p, _mm_or_si128(q, _mm_and_si128(fourth, _mm_loadu_si128(p))));
        }
    }
    return x - 2;
}

#endif

// The SIMD part of one row of the rule: how many pixels from column 2 on it did. Rows
// without a SIMD form (tone tables, 48-bit words) do none.
template <bool kEvenGreen, int kK, class Src, class Put>
int fastBody(simd::Isa, const Src&, const Src&, int, const Put&) {
    return 0;
}

// 8-bit rows take the four shared windows, the other raw rows a gather; rows read from
// their right end (the two-pass road under a mirror) are gathered too.
template <bool kEvenGreen, int kK, class Reader, class Writer, bool kMirror>
int fastBody(simd::Isa isa, const SampleRow<Reader>& s, const SampleRow<Reader>& o, int width,
             const PixelRow<Writer, kMirror>& put) {
#if VOBX_SIMD_X86
    if (isa >= simd::Isa::kAvx2) {
        if constexpr (std::is_same_v<Reader, Read8<false>>) {
            if (isa == simd::Isa::kAvx2) {
                return fastRowAvx2<Writer::kBytes, kEvenGreen, kK, kMirror>(
                    ByteWindows{s.row}, ByteWindows{o.row}, put.row, width);
            }
        }
        return gatherRow<Writer::kBytes, kEvenGreen, kK, kMirror, false>(isa, s.reader, s.row,
                                                                         o.row, put.row, width);
    }
    if (isa == simd::Isa::kSse2 && Writer::kBytes == 4) {
        if constexpr (std::is_same_v<Reader, Read8<false>>) {
            return fastRow32Sse2<kEvenGreen, kK, kMirror, -1>(s.row, o.row, put.row, width);
        } else if constexpr (std::is_same_v<Reader, Read16High<false>>) {
            return s.reader.msb
                       ? fastRow32Sse2<kEvenGreen, kK, kMirror, 1>(s.row, o.row, put.row, width)
                       : fastRow32Sse2<kEvenGreen, kK, kMirror, 0>(s.row, o.row, put.row, width);
        }
    }
#else
    (void)isa;
    (void)s;
    (void)o;
    (void)width;
    (void)put;
#endif
    return 0;
}

// Rows written through the matrix: the AVX-512 rows only (elsewhere every pixel takes the
// plain writer), for raw rows read in order, from their right end or as packed pairs.
template <bool kEvenGreen, int kK, bool kMirror, bool kReversed, class Reader, class Writer>
int fastMatrixBody(simd::Isa isa, const Reader& reader, const std::uint8_t* s,
                   const std::uint8_t* o, int width, const MatrixPixelRow<Writer, kMirror>& put) {
#if VOBX_SIMD_X86
    if (isa >= simd::Isa::kAvx512) {
        constexpr int kBytes = Writer::kBytes;
        if constexpr (std::is_same_v<Reader, Read16High<false>>) {
            return reader.msb
                       ? matrixRowAvx512<kBytes, Gather<2, Pick::kByte1, kReversed>, kEvenGreen, kK,
                                         kMirror>(s, o, put.row, width, put.matrix)
                       : matrixRowAvx512<kBytes, Gather<2, Pick::kByte0, kReversed>, kEvenGreen, kK,
                                         kMirror>(s, o, put.row, width, put.matrix);
        } else if constexpr (!std::is_void_v<typename GatherOf<Reader, kReversed>::Type>) {
            return matrixRowAvx512<kBytes, typename GatherOf<Reader, kReversed>::Type, kEvenGreen,
                                   kK, kMirror>(s, o, put.row, width, put.matrix);
        }
    }
#else
    (void)isa;
    (void)reader;
    (void)s;
    (void)o;
    (void)width;
    (void)put;
#endif
    return 0;
}

template <bool kEvenGreen, int kK, class Reader, class Writer, bool kMirror>
int fastBody(simd::Isa isa, const SampleRow<Reader>& s, const SampleRow<Reader>& o, int width,
             const MatrixPixelRow<Writer, kMirror>& put) {
    return fastMatrixBody<kEvenGreen, kK, kMirror, false>(isa, s.reader, s.row, o.row, width, put);
}

template <bool kEvenGreen, int kK, class Reader, class Writer>
int fastBody(simd::Isa isa, const ReversedSampleRow<Reader>& s, const ReversedSampleRow<Reader>& o,
             int width, const MatrixPixelRow<Writer, false>& put) {
    return fastMatrixBody<kEvenGreen, kK, false, true>(isa, s.reader, s.row, o.row, width, put);
}

template <bool kEvenGreen, int kK, class Reader, bool kReversed, class Writer>
int fastBody(simd::Isa isa, const PackedSampleRow<Reader, kReversed>& s,
             const PackedSampleRow<Reader, kReversed>& o, int width,
             const MatrixPixelRow<Writer, false>& put) {
    return fastMatrixBody<kEvenGreen, kK, false, kReversed>(isa, s.reader, s.row, o.row, width,
                                                            put);
}

template <bool kEvenGreen, int kK, class Reader, class Writer, bool kMirror>
int fastBody(simd::Isa isa, const ReversedSampleRow<Reader>& s, const ReversedSampleRow<Reader>& o,
             int width, const PixelRow<Writer, kMirror>& put) {
#if VOBX_SIMD_X86
    if (isa >= simd::Isa::kAvx2) {
        return gatherRow<Writer::kBytes, kEvenGreen, kK, kMirror, true>(isa, s.reader, s.row, o.row,
                                                                        put.row, width);
    }
#else
    (void)isa;
    (void)s;
    (void)o;
    (void)width;
    (void)put;
#endif
    return 0;
}

template <bool kEvenGreen, int kK, class Reader, bool kReversed, class Writer, bool kMirror>
int fastBody(simd::Isa isa, const PackedSampleRow<Reader, kReversed>& s,
             const PackedSampleRow<Reader, kReversed>& o, int width,
             const PixelRow<Writer, kMirror>& put) {
#if VOBX_SIMD_X86
    if (isa >= simd::Isa::kAvx2) {
        return gatherRow<Writer::kBytes, kEvenGreen, kK, kMirror, kReversed>(isa, s.reader, s.row,
                                                                             o.row, put.row, width);
    }
#else
    (void)isa;
    (void)s;
    (void)o;
    (void)width;
    (void)put;
#endif
    return 0;
}

// The fill pass reads the placed channel of each pixel: kEvenGreen rows hold green at
// their even pixels and kK at the odd ones, the other row the opposite.
template <bool kEvenGreen, int kK, class Writer>
int fastBody(simd::Isa isa, const BufferRow<Writer>& s, const BufferRow<Writer>& o, int width,
             const PixelRow<Writer, false>& put) {
#if VOBX_SIMD_X86
    if constexpr (Writer::kBytes != 6) {
        if (isa >= simd::Isa::kAvx2) {
            constexpr int kBytes = Writer::kBytes;
            constexpr int kQ = kRed - kK;
            using Row = PlacedWindows<kBytes, kEvenGreen ? kGreen : kK, kEvenGreen ? kK : kGreen>;
            using Other = PlacedWindows<kBytes, kEvenGreen ? kQ : kGreen, kEvenGreen ? kGreen : kQ>;
            return fastRowAvx2<kBytes, kEvenGreen, kK, false>(Row{s.row}, Other{o.row}, put.row,
                                                              width);
        }
    }
#else
    (void)isa;
    (void)s;
    (void)o;
    (void)width;
    (void)put;
#endif
    return 0;
}

// One row of the rule. s is row r and o its other row; s(x, c) is sample x, c the channel
// of that site's colour. kK is the channel of the row's non-green colour, kQ the other.
// Columns 0 and 1 share one window, so they are done before the loop of column pairs.
template <bool kEvenGreen, int kK, bool kFirstRow, class Src, class Put>
void fastRow(simd::Isa isa, const Src& s, const Src& o, int width, const Put& put) {
    constexpr int kQ = kRed - kK;
    const auto store = [&](int x, auto own, auto green, auto opposite) {
        if constexpr (kK == kBlue) {
            put(x, own, green, opposite);
        } else {
            put(x, opposite, green, own);
        }
    };
    if constexpr (kEvenGreen) {
        // G K G K ...
        // Q G Q G ...
        const auto g0 = s(0, kGreen);
        const auto k1 = s(1, kK);
        const auto q0 = o(0, kQ);
        store(0, k1, g0, q0);
        store(1, k1, g0, q0);
        for (int x = 2 + fastBody<kEvenGreen, kK>(isa, s, o, width, put); x < width; x += 2) {
            const auto g = s(x, kGreen);
            const auto q = o(x, kQ);
            store(x, s(x - 1, kK), g, q);
            store(x + 1, s(x + 1, kK), g, q);
        }
    } else {
        // K G K G ...
        // G Q G Q ...
        const auto k0 = s(0, kK);
        const auto g1 = s(1, kGreen);
        const auto q1 = o(1, kQ);
        store(0, k0, kFirstRow ? g1 : o(0, kGreen), q1);
        store(1, k0, g1, q1);
        for (int x = 2 + fastBody<kEvenGreen, kK>(isa, s, o, width, put); x < width; x += 2) {
            const auto k = s(x, kK);
            store(x, k, s(x - 1, kGreen), o(x - 1, kQ));
            store(x + 1, k, s(x + 1, kGreen), o(x + 1, kQ));
        }
    }
}

// Rows in order; rows.src(r) reads row r and rows.put(r) writes its results, the finished
// pixels of every road.
template <class Rows>
void fastFrame(simd::Isa isa, int width, int height, int blueRow, int green, const Rows& rows) {
    forLastRows(height, kHaloOf<Rows>, rows.order(), [&](RowRange range) {
        for (int r = range.begin; r < range.end; ++r) {
            const RowSites sites = RowSites::of(blueRow, green, r);
            const auto s = rows.src(r);
            const auto o = rows.src(r == 0 ? 1 : r - 1);
            const auto put = rows.put(r);
            withFlag(sites.evenGreen, [&](auto evenGreen) {
                withFlag(sites.rowColour == kBlue, [&](auto rowBlue) {
                    withFlag(r == 0, [&](auto firstRow) {
                        fastRow<decltype(evenGreen)::value, decltype(rowBlue)::value ? kBlue : kRed,
                                decltype(firstRow)::value>(isa, s, o, width, put);
                    });
                });
            });
        }
    });
}

template <class Writer, class Reader>
void fastDirect(simd::Isa isa, std::uint8_t* out, const std::uint8_t* in, int width, int height,
                int firstRowBlue, int firstPixelGreen, int flipX, int flipV, const Reader& reader) {
    withFlag(flipX, [&](auto mirror) {
        const DirectRows<Writer, decltype(mirror)::value, Reader> rows{out,    in,    width,
                                                                       height, flipV, reader};
        fastFrame(isa, width, height, firstRowBlue, firstPixelGreen, rows);
    });
}

// The picture the fill pass of the two-pass road would see: buffer row r holds frame row
// r (effective vertical flip 1) or H - 1 - r, mirrored under flipX, and the results go to
// buffer row r.
template <class Writer, bool kMirror, class Reader>
struct BufferOrderRows {
    std::uint8_t* out;
    const std::uint8_t* in;
    int width;
    int height;
    int flipV;
    int interlaced;
    Reader reader;

    auto src(int r) const {
        const std::uint8_t* row =
            frameRow(in, Reader::rowBytes(width), height, interlaced, flipV ? r : height - 1 - r);
        if constexpr (kPlacedPacked<Reader>) {
            return PackedSampleRow<Reader, kMirror>{row, reader, width};
        } else if constexpr (kMirror) {
            return ReversedSampleRow<Reader>{row, reader, width};
        } else {
            return SampleRow<Reader>{row, reader};
        }
    }
    PixelRow<Writer, false> put(int r) const {
        return {out + static_cast<std::size_t>(r) * strideOf<Writer>(width), width};
    }
    static RowOrder order() { return RowOrder::kSame; }
};

template <class Writer, class Reader>
void fastTwoPass(simd::Isa isa, const KernelCall& c, const Reader& reader) {
    const BufferPhase phase = bufferPhase(c.firstRowBlue, c.firstPixelGreen, c.flipX, c.flipV);
    withFlag(c.flipX, [&](auto mirror) {
        const BufferOrderRows<Writer, decltype(mirror)::value, Reader> rows{
            c.out, c.in, c.width, c.height, c.flipV, c.interlaced, reader};
        fastFrame(isa, c.width, c.height, phase.blueRow, phase.green, rows);
    });
}

template <class Writer>
void fastTwoPass8To(simd::Isa isa, const KernelCall& c) {
    withRead8(c.table8, [&](auto r) { fastTwoPass<Writer>(isa, c, r); });
}

template <class Writer>
void fastTwoPass16To(simd::Isa isa, const KernelCall& c) {
    withRead16High(c.bigEndian, c.table16, [&](auto r) { fastTwoPass<Writer>(isa, c, r); });
}

template <class Writer>
void fastTwoPassPackedTo(simd::Isa isa, const KernelCall& c) {
    withReadPacked<1>(c.table8, [&](auto r) { fastTwoPass<Writer>(isa, c, r); });
}

void fastTwoPass16To48(simd::Isa isa, const KernelCall& c) {
    withRead16Word(c.bigEndian, c.table16, [&](auto r) { fastTwoPass<Bgr48>(isa, c, r); });
}

template <class Writer>
void fast8To(simd::Isa isa, const KernelCall& c) {
    withRead8(c.table8, [&](auto r) {
        fastDirect<Writer>(isa, c.out, c.in, c.width, c.height, c.firstRowBlue, c.firstPixelGreen,
                           c.flipX, c.flipV, r);
    });
}

template <class Writer>
void fast16To(simd::Isa isa, const KernelCall& c) {
    withRead16High(c.bigEndian, c.table16, [&](auto r) {
        fastDirect<Writer>(isa, c.out, c.in, c.width, c.height, c.firstRowBlue, c.firstPixelGreen,
                           c.flipX, c.flipV, r);
    });
}

template <class Writer>
void fastFill(simd::Isa isa, const KernelCall& c) {
    fastFrame(isa, c.width, c.height, c.firstRowBlue, c.firstPixelGreen,
              BufferRows<Writer>{c.out, c.width});
}

// The roads to 24- and 32-bit output with the matrix in their writers, for calls without a
// tone table (which take these roads).
template <class Writer, class Reader>
void fastDirectMatrix(simd::Isa isa, const KernelCall& c, const Reader& reader) {
    withFlag(c.flipX, [&](auto mirror) {
        using Rows = DirectRows<Writer, decltype(mirror)::value, Reader>;
        const MatrixRows<Rows> rows{{c.out, c.in, c.width, c.height, c.flipV, reader}, c.matrix};
        fastFrame(isa, c.width, c.height, c.firstRowBlue, c.firstPixelGreen, rows);
    });
}

template <class Writer, class Reader>
void fastTwoPassMatrix(simd::Isa isa, const KernelCall& c, const Reader& reader) {
    const BufferPhase phase = bufferPhase(c.firstRowBlue, c.firstPixelGreen, c.flipX, c.flipV);
    withFlag(c.flipX, [&](auto mirror) {
        using Rows = BufferOrderRows<Writer, decltype(mirror)::value, Reader>;
        const MatrixRows<Rows> rows{{c.out, c.in, c.width, c.height, c.flipV, c.interlaced, reader},
                                    c.matrix};
        fastFrame(isa, c.width, c.height, phase.blueRow, phase.green, rows);
    });
}

template <class Writer>
void fastMatrix8To(simd::Isa isa, const KernelCall& c) {
    fastDirectMatrix<Writer>(isa, c, Read8<false>{});
}

template <class Writer>
void fastMatrix16To(simd::Isa isa, const KernelCall& c) {
    fastDirectMatrix<Writer>(isa, c, Read16High<false>{nullptr, c.bigEndian ? 0 : 1});
}

template <class Writer>
void fastTwoPassMatrix8To(simd::Isa isa, const KernelCall& c) {
    fastTwoPassMatrix<Writer>(isa, c, Read8<false>{});
}

template <class Writer>
void fastTwoPassMatrix16To(simd::Isa isa, const KernelCall& c) {
    fastTwoPassMatrix<Writer>(isa, c, Read16High<false>{nullptr, c.bigEndian ? 0 : 1});
}

template <class Writer>
void fastTwoPassMatrixPackedTo(simd::Isa isa, const KernelCall& c) {
    fastTwoPassMatrix<Writer>(isa, c, ReadPacked<false, 1>{});
}

constexpr KernelForm kMatrixForms[] = {
    {"Fast8To24", fastMatrix8To<Bgr24>},
    {"Fast8To32", fastMatrix8To<Bgr32>},
    {"Fast16To24", fastMatrix16To<Bgr24>},
    {"Fast16To32", fastMatrix16To<Bgr32>},
    {"FastTwoPass8To24", fastTwoPassMatrix8To<Bgr24>},
    {"FastTwoPass8To32", fastTwoPassMatrix8To<Bgr32>},
    {"FastTwoPass16To24", fastTwoPassMatrix16To<Bgr24>},
    {"FastTwoPass16To32", fastTwoPassMatrix16To<Bgr32>},
    {"FastTwoPassPackedTo24", fastTwoPassMatrixPackedTo<Bgr24>},
    {"FastTwoPassPackedTo32", fastTwoPassMatrixPackedTo<Bgr32>},
};

// The kernels with a SIMD form, run with the form the caller chooses.
constexpr KernelForm kForms[] = {
    {"Fast8To24", fast8To<Bgr24>},
    {"Fast8To32", fast8To<Bgr32>},
    {"Fast16To24", fast16To<Bgr24>},
    {"Fast16To32", fast16To<Bgr32>},
    {"FastTwoPass8To24", fastTwoPass8To<Bgr24>},
    {"FastTwoPass8To32", fastTwoPass8To<Bgr32>},
    {"FastTwoPass16To24", fastTwoPass16To<Bgr24>},
    {"FastTwoPass16To32", fastTwoPass16To<Bgr32>},
    {"FastTwoPass16To48", fastTwoPass16To48},
    {"FastTwoPassPackedTo24", fastTwoPassPackedTo<Bgr24>},
    {"FastTwoPassPackedTo32", fastTwoPassPackedTo<Bgr32>},
    {"FastFill24", fastFill<Bgr24>},
    {"FastFill32", fastFill<Bgr32>},
    {"FastFill48", fastFill<Bgr48>},
};

}  // namespace

namespace detail {

std::span<const KernelForm> fastForms() {
    return kForms;
}

std::span<const KernelForm> fastMatrixForms() {
    return kMatrixForms;
}

}  // namespace detail

void Fast8To24(std::uint8_t* out, const std::uint8_t* in, int width, int height, int firstRowBlue,
               int firstPixelGreen, int flipX, int flipV, const std::uint8_t* table) {
    fast8To<Bgr24>(simd::bestIsa(), demosaicCall(out, in, width, height, firstRowBlue,
                                                 firstPixelGreen, flipX, flipV, table));
}

void Fast8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height, int firstRowBlue,
               int firstPixelGreen, int flipX, int flipV, const std::uint8_t* table) {
    fast8To<Bgr32>(simd::bestIsa(), demosaicCall(out, in, width, height, firstRowBlue,
                                                 firstPixelGreen, flipX, flipV, table));
}

void Fast16To24(std::uint8_t* out, const std::uint8_t* in, int width, int height, int firstRowBlue,
                int firstPixelGreen, int flipX, int flipV, int bigEndian,
                const std::uint16_t* table) {
    fast16To<Bgr24>(simd::bestIsa(), demosaicCall(out, in, width, height, firstRowBlue,
                                                  firstPixelGreen, flipX, flipV, bigEndian, table));
}

void Fast16To32(std::uint8_t* out, const std::uint8_t* in, int width, int height, int firstRowBlue,
                int firstPixelGreen, int flipX, int flipV, int bigEndian,
                const std::uint16_t* table) {
    fast16To<Bgr32>(simd::bestIsa(), demosaicCall(out, in, width, height, firstRowBlue,
                                                  firstPixelGreen, flipX, flipV, bigEndian, table));
}

void FastTwoPass8To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                      int firstRowBlue, int firstPixelGreen, int flipX, int flipV, int interlaced,
                      const std::uint8_t* table) {
    fastTwoPass8To<Bgr24>(simd::bestIsa(),
                          demosaicCall(out, in, width, height, firstRowBlue, firstPixelGreen, flipX,
                                       flipV, interlaced, table));
}

void FastTwoPass8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                      int firstRowBlue, int firstPixelGreen, int flipX, int flipV, int interlaced,
                      const std::uint8_t* table) {
    fastTwoPass8To<Bgr32>(simd::bestIsa(),
                          demosaicCall(out, in, width, height, firstRowBlue, firstPixelGreen, flipX,
                                       flipV, interlaced, table));
}

void FastTwoPass16To24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                       int firstRowBlue, int firstPixelGreen, int flipX, int flipV, int interlaced,
                       int bigEndian, const std::uint16_t* table) {
    fastTwoPass16To<Bgr24>(
        simd::bestIsa(), demosaicCall(out, in, width, height, firstRowBlue, firstPixelGreen, flipX,
                                      flipV, interlaced, bigEndian, table));
}

void FastTwoPass16To32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                       int firstRowBlue, int firstPixelGreen, int flipX, int flipV, int interlaced,
                       int bigEndian, const std::uint16_t* table) {
    fastTwoPass16To<Bgr32>(
        simd::bestIsa(), demosaicCall(out, in, width, height, firstRowBlue, firstPixelGreen, flipX,
                                      flipV, interlaced, bigEndian, table));
}

void FastTwoPass16To48(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                       int firstRowBlue, int firstPixelGreen, int flipX, int flipV, int interlaced,
                       int bigEndian, const std::uint16_t* table) {
    fastTwoPass16To48(simd::bestIsa(),
                      demosaicCall(out, in, width, height, firstRowBlue, firstPixelGreen, flipX,
                                   flipV, interlaced, bigEndian, table));
}

void FastTwoPassPackedTo24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                           int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                           int interlaced, const std::uint8_t* table) {
    fastTwoPassPackedTo<Bgr24>(
        simd::bestIsa(), demosaicCall(out, in, width, height, firstRowBlue, firstPixelGreen, flipX,
                                      flipV, interlaced, table));
}

void FastTwoPassPackedTo32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                           int firstRowBlue, int firstPixelGreen, int flipX, int flipV,
                           int interlaced, const std::uint8_t* table) {
    fastTwoPassPackedTo<Bgr32>(
        simd::bestIsa(), demosaicCall(out, in, width, height, firstRowBlue, firstPixelGreen, flipX,
                                      flipV, interlaced, table));
}

void FastFill24(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    KernelCall c = demosaicCall(buffer, nullptr, width, height, blueRow, green, 0, 0);
    fastFill<Bgr24>(simd::bestIsa(), c);
}

void FastFill32(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    KernelCall c = demosaicCall(buffer, nullptr, width, height, blueRow, green, 0, 0);
    fastFill<Bgr32>(simd::bestIsa(), c);
}

void FastFill48(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    KernelCall c = demosaicCall(buffer, nullptr, width, height, blueRow, green, 0, 0);
    fastFill<Bgr48>(simd::bestIsa(), c);
}

}  // namespace vobx

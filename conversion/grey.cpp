// Grey conversion. Single-pass kernels write the grey value of each sample into every
// channel of its pixel; the field kernels do the same while interleaving the two fields
// of an interlaced frame; the two-pass kernels give the result of placing the samples and
// copying each pixel's placed channel into the other two, written in one pass. The grey
// fills copy the placed channel of each pixel of a buffer into the other two.

#include "conversion/grey.h"

#include <cstring>
#include <type_traits>
#include <utility>

#include "conversion/detail/pixel_io.h"
#include "conversion/detail/rows.h"
#include "conversion/placement.h"

#if VOBX_SIMD_X86
#include <immintrin.h>
#endif

namespace vobx {
namespace {

using namespace detail;

// Output bytes a grey body keeps: only the fourth byte of 32-bit pixels that must stay.
template <class Writer>
const std::uint8_t* greyKeep() {
    return std::is_same_v<Writer, Bgr32> ? keepFourthBytes() : nullptr;
}

template <class Writer, class Reader>
void greyRows(simd::Isa isa, std::uint8_t* out, const std::uint8_t* in, int width, int height,
              int flipX, int flipV, int interlaced, const Reader& reader) {
    const SpreadBody body = spreadBodyFor(isa, reader, Writer::kBytes, flipX != 0);
    const std::uint8_t* keep = greyKeep<Writer>();
    forEachFrameRow<Writer, Reader, true>(
        out, in, width, height, flipX, flipV, interlaced,
        [&](const std::uint8_t* src, std::uint8_t* dst, int, auto mirror) {
            constexpr bool kMirror = decltype(mirror)::value;
            const int done = body ? body(src, dst, width, keep) : 0;
            for (int k = done / 2; k < width / 2; ++k) {
                Writer::grey(pixelAt<Writer, kMirror>(dst, width, 2 * k), reader.even(src, k));
                Writer::grey(pixelAt<Writer, kMirror>(dst, width, 2 * k + 1), reader.odd(src, k));
            }
        });
}

// 8-bit to 8-bit without table or mirror is a copy of whole rows.
void copyRows(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipV,
              int interlaced) {
    const std::size_t stride = strideOf<Grey8>(width);
    forRows(height, 0, [&](RowRange rows) {
        for (int i = rows.begin; i < rows.end; ++i) {
            std::memcpy(outputRow(out, stride, height, flipV, i),
                        frameRow(in, static_cast<std::size_t>(width), height, interlaced, i),
                        static_cast<std::size_t>(width));
        }
    });
}

void grey8To8(simd::Isa isa, std::uint8_t* out, const std::uint8_t* in, int width, int height,
              int flipX, int flipV, int interlaced, const std::uint8_t* table) {
    if (!table && !flipX) {
        copyRows(out, in, width, height, flipV, interlaced);
        return;
    }
    withRead8(table, [&](auto r) {
        greyRows<Grey8>(isa, out, in, width, height, flipX, flipV, interlaced, r);
    });
}

#if VOBX_SIMD_X86

// The AVX2 grey fill works on groups of whole pixels that fill whole 16-byte lanes (16
// pixels of 3 bytes, 4 of 4, 8 of 6). Each output lane gathers its bytes from at most
// two 16-byte windows of the same group, so loads never leave the group; a window may
// see pixels the group already wrote, whose every channel then holds the placed value
// the rule asks for. The byte masks depend on the site pattern of the row and are built
// once per call.
template <int kBytes>
struct FillShape {
    static constexpr int kGroupBytes = kBytes == 4 ? 16 : 48;
    static constexpr int kPixels = kGroupBytes / kBytes;
    static constexpr int kLanes = kGroupBytes / 16;
    // Window starts per lane: the first and the last byte of the pixels it overlaps.
    static constexpr int window(int lane, int which) {
        const int first = (16 * lane) / kBytes * kBytes;
        const int last = (16 * lane + 15) / kBytes * kBytes + kBytes - 1;
        return which == 0 ? first : (last - 15 > first ? last - 15 : first);
    }
};

template <int kBytes>
struct FillMasks {
    // [row pattern][lane][window] byte picks, bit 7 set where the other window serves.
    alignas(16) std::uint8_t pick[2][FillShape<kBytes>::kLanes][2][16];
};

// Grey fill: every channel of a pixel takes its placed channel; the fourth byte of
// 32-bit pixels takes itself.
template <int kBytes, int kElement>
FillMasks<kBytes> greyFillMasks(int blueRow, int green) {
    using Shape = FillShape<kBytes>;
    FillMasks<kBytes> masks{};
    for (int pattern = 0; pattern < 2; ++pattern) {
        const RowSites sites = RowSites::of(blueRow, green, pattern);
        for (int n = 0; n < Shape::kGroupBytes; ++n) {
            const int p = n / kBytes;
            const int within = n % kBytes;
            const int channel = p % 2 ? sites.oddChannel() : sites.evenChannel();
            const int source =
                within >= 3 * kElement ? n : p * kBytes + channel * kElement + within % kElement;
            const int lane = n / 16;
            const int first = Shape::window(lane, 0);
            const int second = Shape::window(lane, 1);
            const bool inFirst = source >= first && source < first + 16;
            masks.pick[pattern][lane][0][n % 16] =
                inFirst ? static_cast<std::uint8_t>(source - first) : 0x80;
            masks.pick[pattern][lane][1][n % 16] =
                inFirst ? 0x80 : static_cast<std::uint8_t>(source - second);
        }
    }
    return masks;
}

template <int kBytes, int kLane>
VOBX_TARGET_AVX2 inline __m128i fillLane(const std::uint8_t (&pick)[2][16],
                                         const std::uint8_t* group) {
    using Shape = FillShape<kBytes>;
    const __m128i a =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(group + Shape::window(kLane, 0)));
    const __m128i b =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(group + Shape::window(kLane, 1)));
    return _mm_or_si128(
        _mm_shuffle_epi8(a, _mm_load_si128(reinterpret_cast<const __m128i*>(pick[0]))),
        _mm_shuffle_epi8(b, _mm_load_si128(reinterpret_cast<const __m128i*>(pick[1]))));
}

// All lanes of a group are gathered before any is stored.
template <int kBytes, int... kLanes>
VOBX_TARGET_AVX2 inline void fillGroup(std::integer_sequence<int, kLanes...>,
                                       const FillMasks<kBytes>& masks, int pattern,
                                       std::uint8_t* group) {
    const __m128i out[] = {fillLane<kBytes, kLanes>(masks.pick[pattern][kLanes], group)...};
    (_mm_storeu_si128(reinterpret_cast<__m128i*>(group + 16 * kLanes), out[kLanes]), ...);
}

template <int kBytes>
VOBX_TARGET_AVX2 int fillRowAvx2(const FillMasks<kBytes>& masks, int pattern, std::uint8_t* row,
                                 int width) {
    using Shape = FillShape<kBytes>;
    int x = 0;
    for (; x + Shape::kPixels <= width; x += Shape::kPixels) {
        fillGroup<kBytes>(std::make_integer_sequence<int, Shape::kLanes>{}, masks, pattern,
                          row + static_cast<std::ptrdiff_t>(x) * kBytes);
    }
    return x;
}

// The SSE2 grey fill of 32-bit pixels: the placed byte of each pixel is shifted down to
// the bottom of its 32-bit lane (even and odd pixels by their own channel), copied into
// the three colour bytes, and the fourth byte is kept.
int fillRow32Sse2(std::uint8_t* row, int width, int evenChannel, int oddChannel) {
    const __m128i evenShift = _mm_cvtsi32_si128(8 * evenChannel);
    const __m128i oddShift = _mm_cvtsi32_si128(8 * oddChannel);
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i evenLanes = _mm_set_epi32(0, -1, 0, -1);
    const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        __m128i* p = reinterpret_cast<__m128i*>(row + 4 * static_cast<std::ptrdiff_t>(x));
        const __m128i v = _mm_loadu_si128(p);
        const __m128i even = _mm_and_si128(_mm_srl_epi32(v, evenShift), low);
        const __m128i odd = _mm_and_si128(_mm_srl_epi32(v, oddShift), low);
        const __m128i g =
            _mm_or_si128(_mm_and_si128(evenLanes, even), _mm_andnot_si128(evenLanes, odd));
        const __m128i grey =
            _mm_or_si128(_mm_or_si128(g, _mm_slli_epi32(g, 8)), _mm_slli_epi32(g, 16));
        _mm_storeu_si128(p, _mm_or_si128(grey, _mm_and_si128(v, fourth)));
    }
    return x;
}

#endif

// The placed sample sits in the green channel at green sites and in the row colour's
// channel elsewhere; it is copied into the other two channels.
template <class Writer>
void greyFill(simd::Isa isa, std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    const std::size_t stride = strideOf<Writer>(width);
#if VOBX_SIMD_X86
    constexpr int kElement = sizeof(typename Writer::Channel);
    const bool simdRows = isa >= simd::Isa::kAvx2;
    const FillMasks<Writer::kBytes> masks =
        simdRows ? greyFillMasks<Writer::kBytes, kElement>(blueRow, green)
                 : FillMasks<Writer::kBytes>{};
#else
    (void)isa;
#endif
    // Each pixel is completed from its own placed sample: no row reads another.
    forLastRows(height, 0, RowOrder::kSame, [&](RowRange rows) {
        for (int i = rows.begin; i < rows.end; ++i) {
            std::uint8_t* row = buffer + static_cast<std::size_t>(i) * stride;
            const RowSites sites = RowSites::of(blueRow, green, i);
            const int evenChannel = sites.evenChannel();
            const int oddChannel = sites.oddChannel();
            int done = 0;
#if VOBX_SIMD_X86
            if (simdRows) {
                done = fillRowAvx2<Writer::kBytes>(masks, i % 2, row, width);
            } else if (Writer::kBytes == 4 && isa == simd::Isa::kSse2) {
                done = fillRow32Sse2(row, width, evenChannel, oddChannel);
            }
#endif
            for (int k = done / 2; k < width / 2; ++k) {
                std::uint8_t* p = row + static_cast<std::ptrdiff_t>(2 * k) * Writer::kBytes;
                Writer::grey(p, Writer::get(p, evenChannel));
                Writer::grey(p + Writer::kBytes, Writer::get(p + Writer::kBytes, oddChannel));
            }
        }
    });
}

// The kernels with the form chosen by the caller.
void grey8To24(simd::Isa isa, std::uint8_t* out, const std::uint8_t* in, int width, int height,
               int flipX, int flipV, const std::uint8_t* table) {
    withRead8(table,
              [&](auto r) { greyRows<Bgr24>(isa, out, in, width, height, flipX, flipV, 0, r); });
}

void grey8To32(simd::Isa isa, std::uint8_t* out, const std::uint8_t* in, int width, int height,
               int flipX, int flipV, const std::uint8_t* table) {
    withRead8(table,
              [&](auto r) { greyRows<Grey32>(isa, out, in, width, height, flipX, flipV, 0, r); });
}

template <class Writer>
void grey16To(simd::Isa isa, std::uint8_t* out, const std::uint8_t* in, int width, int height,
              int flipX, int flipV, int interlaced, int bigEndian, const std::uint16_t* table) {
    withRead16High(bigEndian, table, [&](auto r) {
        greyRows<Writer>(isa, out, in, width, height, flipX, flipV, interlaced, r);
    });
}

void greyPackedTo8(simd::Isa isa, std::uint8_t* out, const std::uint8_t* in, int width, int height,
                   int flipX, int flipV, int interlaced, const std::uint8_t* table) {
    withReadPacked<2>(table, [&](auto r) {
        greyRows<Grey8>(isa, out, in, width, height, flipX, flipV, interlaced, r);
    });
}

template <class Writer>
void greyTwoPass8To(simd::Isa isa, std::uint8_t* out, const std::uint8_t* in, int width, int height,
                    int flipX, int flipV, int interlaced, const std::uint8_t* table) {
    withRead8(table, [&](auto r) {
        greyRows<Writer>(isa, out, in, width, height, flipX, flipV, interlaced, r);
    });
}

void grey16To48(simd::Isa isa, std::uint8_t* out, const std::uint8_t* in, int width, int height,
                int flipX, int flipV, int interlaced, int bigEndian, const std::uint16_t* table) {
    withRead16Word(bigEndian, table, [&](auto r) {
        greyRows<Bgr48>(isa, out, in, width, height, flipX, flipV, interlaced, r);
    });
}

template <class Writer>
void greyTwoPassPackedTo(simd::Isa isa, std::uint8_t* out, const std::uint8_t* in, int width,
                         int height, int flipX, int flipV, int interlaced,
                         const std::uint8_t* table) {
    withReadPacked<1>(table, [&](auto r) {
        greyRows<Writer>(isa, out, in, width, height, flipX, flipV, interlaced, r);
    });
}

template <class Writer>
void greyFillForm(simd::Isa isa, const KernelCall& c) {
    greyFill<Writer>(isa, c.out, c.width, c.height, c.firstRowBlue, c.firstPixelGreen);
}

constexpr KernelForm kForms[] = {
    {"Grey8To8",
     [](simd::Isa isa, const KernelCall& c) {
         grey8To8(isa, c.out, c.in, c.width, c.height, c.flipX, c.flipV, 0, c.table8);
     }},
    {"Grey8To24",
     [](simd::Isa isa, const KernelCall& c) {
         grey8To24(isa, c.out, c.in, c.width, c.height, c.flipX, c.flipV, c.table8);
     }},
    {"Grey8To32",
     [](simd::Isa isa, const KernelCall& c) {
         grey8To32(isa, c.out, c.in, c.width, c.height, c.flipX, c.flipV, c.table8);
     }},
    {"Grey16To8",
     [](simd::Isa isa, const KernelCall& c) {
         grey16To<Grey8>(isa, c.out, c.in, c.width, c.height, c.flipX, c.flipV, 0, c.bigEndian,
                         c.table16);
     }},
    {"Grey16To24",
     [](simd::Isa isa, const KernelCall& c) {
         grey16To<Bgr24>(isa, c.out, c.in, c.width, c.height, c.flipX, c.flipV, 0, c.bigEndian,
                         c.table16);
     }},
    {"Grey16To32",
     [](simd::Isa isa, const KernelCall& c) {
         grey16To<Bgr32>(isa, c.out, c.in, c.width, c.height, c.flipX, c.flipV, 0, c.bigEndian,
                         c.table16);
     }},
    {"GreyPackedTo8",
     [](simd::Isa isa, const KernelCall& c) {
         greyPackedTo8(isa, c.out, c.in, c.width, c.height, c.flipX, c.flipV, 0, c.table8);
     }},
    {"GreyFields8To8",
     [](simd::Isa isa, const KernelCall& c) {
         grey8To8(isa, c.out, c.in, c.width, c.height, c.flipX, c.flipV, 1, c.table8);
     }},
    {"GreyFields16To8",
     [](simd::Isa isa, const KernelCall& c) {
         grey16To<Grey8>(isa, c.out, c.in, c.width, c.height, c.flipX, c.flipV, 1, c.bigEndian,
                         c.table16);
     }},
    {"GreyFieldsPackedTo8",
     [](simd::Isa isa, const KernelCall& c) {
         greyPackedTo8(isa, c.out, c.in, c.width, c.height, c.flipX, c.flipV, 1, c.table8);
     }},
    {"GreyTwoPass8To24",
     [](simd::Isa isa, const KernelCall& c) {
         greyTwoPass8To<Bgr24>(isa, c.out, c.in, c.width, c.height, c.flipX, c.flipV, c.interlaced,
                               c.table8);
     }},
    {"GreyTwoPass8To32",
     [](simd::Isa isa, const KernelCall& c) {
         greyTwoPass8To<Bgr32>(isa, c.out, c.in, c.width, c.height, c.flipX, c.flipV, c.interlaced,
                               c.table8);
     }},
    {"GreyTwoPass16To24",
     [](simd::Isa isa, const KernelCall& c) {
         grey16To<Bgr24>(isa, c.out, c.in, c.width, c.height, c.flipX, c.flipV, c.interlaced,
                         c.bigEndian, c.table16);
     }},
    {"GreyTwoPass16To32",
     [](simd::Isa isa, const KernelCall& c) {
         grey16To<Bgr32>(isa, c.out, c.in, c.width, c.height, c.flipX, c.flipV, c.interlaced,
                         c.bigEndian, c.table16);
     }},
    {"GreyTwoPass16To48",
     [](simd::Isa isa, const KernelCall& c) {
         grey16To48(isa, c.out, c.in, c.width, c.height, c.flipX, c.flipV, c.interlaced,
                    c.bigEndian, c.table16);
     }},
    {"GreyTwoPassPackedTo24",
     [](simd::Isa isa, const KernelCall& c) {
         greyTwoPassPackedTo<Bgr24>(isa, c.out, c.in, c.width, c.height, c.flipX, c.flipV,
                                    c.interlaced, c.table8);
     }},
    {"GreyTwoPassPackedTo32",
     [](simd::Isa isa, const KernelCall& c) {
         greyTwoPassPackedTo<Bgr32>(isa, c.out, c.in, c.width, c.height, c.flipX, c.flipV,
                                    c.interlaced, c.table8);
     }},
    {"GreyFill24", greyFillForm<Bgr24>},
    {"GreyFill32", greyFillForm<Bgr32>},
    {"GreyFill48", greyFillForm<Bgr48>},
};

}  // namespace

namespace detail {

std::span<const KernelForm> greyForms() {
    return kForms;
}

}  // namespace detail

void Grey8To8(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
              int flipV, const std::uint8_t* table) {
    grey8To8(simd::bestIsa(), out, in, width, height, flipX, flipV, 0, table);
}

void Grey8To24(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
               int flipV, const std::uint8_t* table) {
    grey8To24(simd::bestIsa(), out, in, width, height, flipX, flipV, table);
}

void Grey8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
               int flipV, const std::uint8_t* table) {
    grey8To32(simd::bestIsa(), out, in, width, height, flipX, flipV, table);
}

void Grey16To8(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
               int flipV, int bigEndian, const std::uint16_t* table) {
    grey16To<Grey8>(simd::bestIsa(), out, in, width, height, flipX, flipV, 0, bigEndian, table);
}

void Grey16To24(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
                int flipV, int bigEndian, const std::uint16_t* table) {
    grey16To<Bgr24>(simd::bestIsa(), out, in, width, height, flipX, flipV, 0, bigEndian, table);
}

void Grey16To32(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
                int flipV, int bigEndian, const std::uint16_t* table) {
    grey16To<Bgr32>(simd::bestIsa(), out, in, width, height, flipX, flipV, 0, bigEndian, table);
}

void GreyPackedTo8(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
                   int flipV, const std::uint8_t* table) {
    greyPackedTo8(simd::bestIsa(), out, in, width, height, flipX, flipV, 0, table);
}

void GreyFields8To8(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
                    int flipV, const std::uint8_t* table) {
    grey8To8(simd::bestIsa(), out, in, width, height, flipX, flipV, 1, table);
}

void GreyFields16To8(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
                     int flipV, int bigEndian, const std::uint16_t* table) {
    grey16To<Grey8>(simd::bestIsa(), out, in, width, height, flipX, flipV, 1, bigEndian, table);
}

void GreyFieldsPackedTo8(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                         int flipX, int flipV, const std::uint8_t* table) {
    greyPackedTo8(simd::bestIsa(), out, in, width, height, flipX, flipV, 1, table);
}

// The two-pass grey kernels: the placement puts each sample into one channel of its
// pixel and the grey fill copies it into the other two, whatever channel it went to, so
// together they write the grey value of each sample into the three channels of its pixel
// and nothing else. These kernels write that result in a single pass over the frame.
void GreyTwoPass8To24(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
                      int flipV, int interlaced, const std::uint8_t* table) {
    greyTwoPass8To<Bgr24>(simd::bestIsa(), out, in, width, height, flipX, flipV, interlaced, table);
}

void GreyTwoPass8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
                      int flipV, int interlaced, const std::uint8_t* table) {
    greyTwoPass8To<Bgr32>(simd::bestIsa(), out, in, width, height, flipX, flipV, interlaced, table);
}

void GreyTwoPass16To24(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
                       int flipV, int interlaced, int bigEndian, const std::uint16_t* table) {
    grey16To<Bgr24>(simd::bestIsa(), out, in, width, height, flipX, flipV, interlaced, bigEndian,
                    table);
}

void GreyTwoPass16To32(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
                       int flipV, int interlaced, int bigEndian, const std::uint16_t* table) {
    grey16To<Bgr32>(simd::bestIsa(), out, in, width, height, flipX, flipV, interlaced, bigEndian,
                    table);
}

void GreyTwoPass16To48(std::uint8_t* out, const std::uint8_t* in, int width, int height, int flipX,
                       int flipV, int interlaced, int bigEndian, const std::uint16_t* table) {
    grey16To48(simd::bestIsa(), out, in, width, height, flipX, flipV, interlaced, bigEndian, table);
}

void GreyTwoPassPackedTo24(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                           int flipX, int flipV, int interlaced, const std::uint8_t* table) {
    greyTwoPassPackedTo<Bgr24>(simd::bestIsa(), out, in, width, height, flipX, flipV, interlaced,
                               table);
}

void GreyTwoPassPackedTo32(std::uint8_t* out, const std::uint8_t* in, int width, int height,
                           int flipX, int flipV, int interlaced, const std::uint8_t* table) {
    greyTwoPassPackedTo<Bgr32>(simd::bestIsa(), out, in, width, height, flipX, flipV, interlaced,
                               table);
}

void GreyFill24(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    greyFill<Bgr24>(simd::bestIsa(), buffer, width, height, blueRow, green);
}

void GreyFill32(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    greyFill<Bgr32>(simd::bestIsa(), buffer, width, height, blueRow, green);
}

void GreyFill48(std::uint8_t* buffer, int width, int height, int blueRow, int green) {
    greyFill<Bgr48>(simd::bestIsa(), buffer, width, height, blueRow, green);
}

}  // namespace vobx

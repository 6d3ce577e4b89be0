#include "conversion/placement.h"

#include <array>
#include <cstddef>

#include "conversion/detail/pixel_io.h"
#include "conversion/detail/rows.h"

#if VOBX_SIMD_X86
#include <immintrin.h>
#endif

namespace vobx {
namespace detail {
namespace {

#if VOBX_SIMD_X86

// The AVX2 spread. A block is 32 samples of one byte or 16 whole 16-bit samples, held in
// one 256-bit register; it fills kBytes (or 3 for words) 32-byte chunks of output. Byte
// shuffles work within 128-bit lanes, so each lane of a chunk first receives the source
// lane its pixels come from (a dword permute), then picks its bytes. Mirrored blocks go
// to the mirrored place with their pixels in reverse order.
template <int kElement, int kBytes>
struct SpreadShape {
    static constexpr int kPixels = 32 / kElement;
    // The division is exact for the layouts used here: 32 * 3 / 32 = 3 chunks for 24-bit pixels,
    // 32 * 4 / 32 = 4 for 32-bit and 16 * 6 / 32 = 3 for 48-bit. A block therefore ends on a chunk
    // boundary and its last store does not spill into the next block.
    static constexpr int kChunks = kPixels * kBytes / 32;
};

// Both tables are indexed by output position and hold source positions. Chunk j uses the 8 entries
// of lanes from 8 * j and the 32 entries of bytes from 32 * j.
template <int kElement, int kBytes, bool kMirror>
struct SpreadPlan {
    using Shape = SpreadShape<kElement, kBytes>;
    std::array<std::int32_t, 8 * Shape::kChunks> lanes{};   // dword permute per chunk
    std::array<std::uint8_t, 32 * Shape::kChunks> bytes{};  // byte shuffle per chunk
    bool valid = true;  // every output lane draws from a single source lane
};

// Works backwards from the output: for each output byte n it finds the pixel q, the source sample
// p and the source byte, then splits that byte into a lane and an offset within it. With 24-bit
// pixels, n = 50 gives q = 16, so source byte 16, which is lane 1, offset 0; mirrored, p = 15,
// which is lane 0, offset 15.
template <int kElement, int kBytes, bool kMirror>
constexpr SpreadPlan<kElement, kBytes, kMirror> makeSpreadPlan() {
    using Shape = SpreadShape<kElement, kBytes>;
    SpreadPlan<kElement, kBytes, kMirror> plan;
    for (int lane = 0; lane < 2 * Shape::kChunks; ++lane) {
        int source = -1;
        for (int n = 16 * lane; n < 16 * lane + 16; ++n) {
            const int q = n / kBytes;
            const int p = kMirror ? Shape::kPixels - 1 - q : q;
            // Taking n % kBytes modulo kElement drops the channel and leaves only the byte within
            // the sample, so every channel receives the same sample. For unmirrored 48-bit pixels,
            // n = 17 gives p = 2 and 5 % 2 = 1, hence source byte 5.
            const int byte = p * kElement + (n % kBytes) % kElement;
            // A byte shuffle cannot reach into the other lane, so an output lane that needs both
            // source lanes cannot be built from one permute. The flag lets the static_assert in
            // spreadAvx2 reject such a layout at build time.
            if (source >= 0 && source != byte / 16) {
                plan.valid = false;
            }
            source = byte / 16;
            plan.bytes[n] = static_cast<std::uint8_t>(byte % 16);
        }
        // Four consecutive dwords from 4 * source are one whole 128-bit lane, so the permute moves
        // lanes without disturbing the order inside them. Both lanes of a chunk may name the same
        // source lane, as in the first chunk of 32-bit pixels.
        for (int d = 0; d < 4; ++d) {
            plan.lanes[4 * lane + d] = 4 * source + d;
        }
    }
    return plan;
}

// An unaligned load, so rows and keep patterns may start at any address. It is a template because
// the plan tables have 32-bit and 8-bit elements.
template <class V>
VOBX_TARGET_AVX2 inline __m256i load256(const V* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

VOBX_TARGET_AVX2 inline __m128i load128(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Samples x .. x + 31 (x .. x + 15 for whole words) of a row as one register.
template <SampleBytes kSource>
VOBX_TARGET_AVX2 inline __m256i loadBlock(const std::uint8_t* row, int x) {
    if constexpr (kSource == SampleBytes::kEach) {
        return load256(row + x);
    } else if constexpr (kSource == SampleBytes::kFirstOfTwo ||
                         kSource == SampleBytes::kSecondOfTwo) {
        // Two registers hold the 32 two-byte samples. On little-endian x86 the byte at the higher
        // address is the upper half of each word, so the shift isolates the second byte and the
        // mask the first. Either way each word is at most 255, and the saturating pack below
        // passes it unchanged.
        __m256i a = load256(row + 2 * x);
        __m256i b = load256(row + 2 * x + 32);
        if constexpr (kSource == SampleBytes::kSecondOfTwo) {
            a = _mm256_srli_epi16(a, 8);
            b = _mm256_srli_epi16(b, 8);
        } else {
            const __m256i low = _mm256_set1_epi16(0x00FF);
            a = _mm256_and_si256(a, low);
            b = _mm256_and_si256(b, low);
        }
        // The pack works per lane and leaves the quarters in the order 0, 2, 1, 3.
        return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    } else if constexpr (kSource == SampleBytes::kPacked01 || kSource == SampleBytes::kPacked02) {
        // 32 samples lie in 48 bytes; each half of them in 24 bytes, reached by two
        // 16-byte windows 8 bytes apart.
        constexpr int kSecond = kSource == SampleBytes::kPacked01 ? 1 : 2;
        // Samples come in pairs of three bytes: with kPacked01, samples 0, 1, 2, 3 are bytes 0, 1,
        // 3, 4. pick[0] indexes the window at byte 0 and pick[1] the window at byte 8; an index of
        // 0x80 produces zero, which lets the two results be ORed. Bytes 8 to 15 lie in both
        // windows and are picked twice, but ORing equal values changes nothing.
        alignas(32) static constexpr auto kPick = [] {
            std::array<std::array<std::uint8_t, 32>, 2> pick{};
            for (int s = 0; s < 16; ++s) {
                const int byte = 3 * (s / 2) + (s % 2 ? kSecond : 0);
                for (int lane = 0; lane < 2; ++lane) {
                    pick[0][16 * lane + s] = byte < 16 ? static_cast<std::uint8_t>(byte) : 0x80;
                    pick[1][16 * lane + s] = byte >= 8 ? static_cast<std::uint8_t>(byte - 8) : 0x80;
                }
            }
            return pick;
        }();
        // x is a multiple of 32 here, so 3 * x / 2 is exact: x = 32 starts at byte 48. The four
        // 16-byte loads end at p + 47, the last byte of the block, whereas one 32-byte load at p +
        // 24 would read on to p + 55.
        const std::uint8_t* p = row + 3 * x / 2;
        const __m256i first = _mm256_set_m128i(load128(p + 24), load128(p));
        const __m256i second = _mm256_set_m128i(load128(p + 32), load128(p + 8));
        return _mm256_or_si256(_mm256_shuffle_epi8(first, load256(kPick[0].data())),
                               _mm256_shuffle_epi8(second, load256(kPick[1].data())));
    } else {
        const __m256i v = load256(row + 2 * x);
        if constexpr (kSource == SampleBytes::kWordsBig) {
            // The shuffle works within each lane, so the byte-swapping pattern is written out
            // twice. The other branch needs no swap because x86 words are already little-endian.
            const __m256i swap =
                _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2,
                                 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
            return _mm256_shuffle_epi8(v, swap);
        } else {
            return v;
        }
    }
}

// Converts the leading whole blocks of a row and returns the number of samples done, a multiple of
// kPixels and 0 if the row is shorter than a block; the caller must finish the rest. With a null
// keep every byte of each pixel is overwritten; otherwise output bytes whose keep byte has bit 7
// set retain their value. The same pattern serves each block, so it must not depend on x.
template <SampleBytes kSource, int kBytes, bool kMirror>
VOBX_TARGET_AVX2 int spreadAvx2(const std::uint8_t* src, std::uint8_t* dst, int width,
                                const std::uint8_t* keep) {
    constexpr bool kWords =
        kSource == SampleBytes::kWordsLittle || kSource == SampleBytes::kWordsBig;
    constexpr int kElement = kWords ? 2 : 1;
    using Shape = SpreadShape<kElement, kBytes>;
    alignas(32) static constexpr auto kPlan = makeSpreadPlan<kElement, kBytes, kMirror>();
    static_assert(kPlan.valid);
    int x = 0;
    for (; x + Shape::kPixels <= width; x += Shape::kPixels) {
        const __m256i v = loadBlock<kSource>(src, x);
        // The source is read from its left end in both cases, while mirrored blocks are written
        // from the right end inwards. With width 100 and 32 pixels per block, the blocks start at
        // output pixels 68, 36 and 4, which leaves pixels 0 to 3 for samples 99 to 96.
        std::uint8_t* block =
            dst + static_cast<std::ptrdiff_t>(kMirror ? width - Shape::kPixels - x : x) * kBytes;
        for (int j = 0; j < Shape::kChunks; ++j) {
            const __m256i lanes = _mm256_permutevar8x32_epi32(v, load256(&kPlan.lanes[8 * j]));
            __m256i out = _mm256_shuffle_epi8(lanes, load256(&kPlan.bytes[32 * j]));
            __m256i* chunk = reinterpret_cast<__m256i*>(block + 32 * j);
            // The blend takes the old byte where bit 7 of the keep byte is set. All 32 bytes are
            // still written back, the kept ones with their old values, so nothing else may change
            // them in the meantime.
            if (keep) {
                out = _mm256_blendv_epi8(out, _mm256_loadu_si256(chunk), load256(keep + 32 * j));
            }
            _mm256_storeu_si256(chunk, out);
        }
    }
    return x;
}

// The SSE2 spread: 16 one-byte samples per block, into 8-bit or 32-bit pixels by
// unpacking (the 24-bit layout and the packed and 48-bit samples need byte shuffles,
// which SSE2 lacks). Mirrored blocks reverse their bytes or their 32-bit pixels.
template <SampleBytes kSource>
inline __m128i loadBlockSse2(const std::uint8_t* row, int x) {
    // Only the three sources with one wanted byte per sample are instantiated, so the other branch
    // always means two-byte samples.
    if constexpr (kSource == SampleBytes::kEach) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    } else {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * x));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * x + 16));
        if constexpr (kSource == SampleBytes::kSecondOfTwo) {
            a = _mm_srli_epi16(a, 8);
            b = _mm_srli_epi16(b, 8);
        } else {
            const __m128i low = _mm_set1_epi16(0x00FF);
            a = _mm_and_si128(a, low);
            b = _mm_and_si128(b, low);
        }
        // A 128-bit register is a single lane, so this pack already leaves the samples in order
        // and needs no permute afterwards.
        return _mm_packus_epi16(a, b);
    }
}

// Reverses in three steps: the dwords, the words within each dword, then the bytes within each
// word. The leading bytes go from 12 13 14 15 to 14 15 12 13 and finally to 15 14 13 12.
inline __m128i reverseBytes(__m128i v) {
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

// Stores 16 bytes, keeping those whose keep byte has bit 7 set.
inline void storeKeeping(std::uint8_t* p, __m128i v, const std::uint8_t* keep) {
    __m128i* chunk = reinterpret_cast<__m128i*>(p);
    if (keep) {
        // SSE2 has no byte blend. A byte with bit 7 set is negative as a signed value, so the
        // comparison with zero widens that bit to a full mask, which then selects between old and
        // new bytes.
        const __m128i k = _mm_cmplt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(keep)),
                                         _mm_setzero_si128());
        v = _mm_or_si128(_mm_andnot_si128(k, v), _mm_and_si128(k, _mm_loadu_si128(chunk)));
    }
    _mm_storeu_si128(chunk, v);
}

// Follows the same contract as spreadAvx2 with blocks of 16 samples. A placement keep pattern
// describes 32 pixels, of which only the first 16 are used here. That is enough because it repeats
// every two pixels, and mirrored too, since 31 - q and 15 - q have the same parity.
template <SampleBytes kSource, int kBytes, bool kMirror>
int spreadSse2(const std::uint8_t* src, std::uint8_t* dst, int width, const std::uint8_t* keep) {
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i v = loadBlockSse2<kSource>(src, x);
        std::uint8_t* block =
            dst + static_cast<std::ptrdiff_t>(kMirror ? width - 16 - x : x) * kBytes;
        if constexpr (kBytes == 1) {
            storeKeeping(block, kMirror ? reverseBytes(v) : v, keep);
        } else {
            // Unpacking a register with itself doubles each element, so bytes become pairs and
            // then groups of four. quads[0] holds samples 0 to 3, each filling one 32-bit pixel,
            // and quads[3] holds samples 12 to 15.
            const __m128i low = _mm_unpacklo_epi8(v, v);
            const __m128i high = _mm_unpackhi_epi8(v, v);
            const __m128i quads[4] = {_mm_unpacklo_epi16(low, low), _mm_unpackhi_epi16(low, low),
                                      _mm_unpacklo_epi16(high, high),
                                      _mm_unpackhi_epi16(high, high)};
            for (int j = 0; j < 4; ++j) {
                // Mirroring takes the groups from the back and reverses the pixels within each:
                // the first 16 output bytes receive samples 15, 14, 13, 12. The bytes within a
                // pixel are equal, so they need no reversal.
                const __m128i q =
                    kMirror ? _mm_shuffle_epi32(quads[3 - j], _MM_SHUFFLE(0, 1, 2, 3)) : quads[j];
                storeKeeping(block + 16 * j, q, keep ? keep + 16 * j : nullptr);
            }
        }
    }
    return x;
}

// Returns nullptr for pixel sizes without an SSE2 body, 3 among them; a null body makes place use
// its plain loop for the whole row.
template <SampleBytes kSource>
SpreadBody spreadSse2For(int pixelBytes, bool mirror) {
    switch (pixelBytes) {
        case 1:
            return mirror ? spreadSse2<kSource, 1, true> : spreadSse2<kSource, 1, false>;
        case 4:
            return mirror ? spreadSse2<kSource, 4, true> : spreadSse2<kSource, 4, false>;
    }
    return nullptr;
}

// Turns the runtime mirror flag into a template argument, so the direction is settled once and not
// tested for each block.
template <SampleBytes kSource, int kBytes>
SpreadBody spreadAvx2For(bool mirror) {
    return mirror ? spreadAvx2<kSource, kBytes, true> : spreadAvx2<kSource, kBytes, false>;
}

// The AVX-512 spread of one-byte samples (8-bit, 16-bit reduced to a byte, 12-bit packed) into
// 24-bit and 32-bit pixels: 64 samples a block, each 64-byte chunk of output picked from them by
// one byte permute and written by a store masked by the keep pattern, so that the kept bytes
// are neither read nor written. The keep pattern, made for blocks of 32 pixels, repeats every
// two pixels. What is left of the row takes the AVX2 body.
template <int kBytes, bool kMirror>
struct WideSpreadPlan {
    alignas(64) std::uint8_t index[kBytes][64];
};

template <int kBytes, bool kMirror>
constexpr WideSpreadPlan<kBytes, kMirror> makeWideSpreadPlan() {
    WideSpreadPlan<kBytes, kMirror> plan{};
    for (int n = 0; n < 64 * kBytes; ++n) {
        const int q = n / kBytes;
        plan.index[n / 64][n % 64] = static_cast<std::uint8_t>(kMirror ? 63 - q : q);
    }
    return plan;
}

template <int kBytes, bool kMirror>
alignas(64) constexpr WideSpreadPlan<kBytes, kMirror> kWideSpreadPlan =
    makeWideSpreadPlan<kBytes, kMirror>();

// Bytes of the row before sample x (a multiple of 64).
template <SampleBytes kSource>
constexpr int sourceBytes(int x) {
    if constexpr (kSource == SampleBytes::kEach) {
        return x;
    } else if constexpr (kSource == SampleBytes::kPacked01 || kSource == SampleBytes::kPacked02) {
        return 3 * x / 2;
    } else {
        return 2 * x;
    }
}

// Samples x .. x + 63 of a row of one-byte samples, of 16-bit ones reduced to a byte, or of
// 12-bit packed pairs reduced to their first two bytes (96 bytes, the second load masked to
// the 32 that belong to the block).
template <SampleBytes kSource>
VOBX_TARGET_AVX512 inline __m512i loadBlock64(const std::uint8_t* row, int x) {
    if constexpr (kSource == SampleBytes::kEach) {
        return _mm512_loadu_si512(row + x);
    } else if constexpr (kSource == SampleBytes::kPacked01 || kSource == SampleBytes::kPacked02) {
        constexpr int kSecond = kSource == SampleBytes::kPacked01 ? 1 : 2;
        alignas(64) static constexpr auto kPick = [] {
            std::array<std::uint8_t, 64> pick{};
            for (int i = 0; i < 64; ++i) {
                pick[i] = static_cast<std::uint8_t>(3 * (i / 2) + (i % 2 ? kSecond : 0));
            }
            return pick;
        }();
        const std::uint8_t* p = row + 3 * x / 2;
        return _mm512_permutex2var_epi8(_mm512_loadu_si512(p), _mm512_load_si512(kPick.data()),
                                        _mm512_maskz_loadu_epi8(0xffffffffu, p + 64));
    } else {
        static_assert(kSource == SampleBytes::kFirstOfTwo || kSource == SampleBytes::kSecondOfTwo);
        alignas(64) static constexpr auto kPick = [] {
            std::array<std::uint8_t, 64> pick{};
            for (int i = 0; i < 64; ++i) {
                pick[i] = static_cast<std::uint8_t>(2 * i +
                                                    (kSource == SampleBytes::kSecondOfTwo ? 1 : 0));
            }
            return pick;
        }();
        const std::uint8_t* p = row + 2 * x;
        return _mm512_permutex2var_epi8(_mm512_loadu_si512(p), _mm512_load_si512(kPick.data()),
                                        _mm512_loadu_si512(p + 64));
    }
}

// The 256 entries of an 8-bit tone table in four registers.
struct Table512 {
    __m512i part[4];
};

// The entries of the table for 64 samples: a two-register permute for each half of the
// table, the sample's top bit choosing between them.
VOBX_TARGET_AVX512 inline __m512i lookUp(const Table512& t, __m512i v) {
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v),
                                  _mm512_permutex2var_epi8(t.part[0], v, t.part[1]),
                                  _mm512_permutex2var_epi8(t.part[2], v, t.part[3]));
}

// The whole blocks of 64 samples of a row, through the tone table when kTable is set;
// returns how many samples they hold.
template <SampleBytes kSource, int kBytes, bool kMirror, bool kTable>
VOBX_TARGET_AVX512 inline int spreadBlocks512(const std::uint8_t* src, std::uint8_t* dst, int width,
                                              const std::uint8_t* keep, const std::uint8_t* table) {
    constexpr const WideSpreadPlan<kBytes, kMirror>& kPlan = kWideSpreadPlan<kBytes, kMirror>;
    constexpr int kPattern = 32 * kBytes;
    // The bytes each chunk writes, those the pattern does not keep, by 32-byte halves.
    const auto writes = [&](int half) VOBX_TARGET_AVX512 -> std::uint64_t {
        if (!keep) {
            return 0xffffffffu;
        }
        const __m256i k =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keep + (32 * half) % kPattern));
        return static_cast<std::uint32_t>(~_mm256_movepi8_mask(k));
    };
    __mmask64 write[kBytes];
    for (int v = 0; v < kBytes; ++v) {
        write[v] = writes(2 * v) | writes(2 * v + 1) << 32;
    }
    Table512 t{};
    if constexpr (kTable) {
        for (int k = 0; k < 4; ++k) {
            t.part[k] = _mm512_loadu_si512(table + 64 * k);
        }
    }
    int x = 0;
    for (; x + 64 <= width; x += 64) {
        __m512i v = loadBlock64<kSource>(src, x);
        if constexpr (kTable) {
            v = lookUp(t, v);
        }
        std::uint8_t* block =
            dst + static_cast<std::ptrdiff_t>(kMirror ? width - 64 - x : x) * kBytes;
#pragma GCC unroll 4
        for (int j = 0; j < kBytes; ++j) {
            _mm512_mask_storeu_epi8(
                block + 64 * j, write[j],
                _mm512_maskz_permutexvar_epi8(write[j], _mm512_load_si512(kPlan.index[j]), v));
        }
    }
    return x;
}

template <SampleBytes kSource, int kBytes, bool kMirror>
VOBX_TARGET_AVX512 int spreadAvx512(const std::uint8_t* src, std::uint8_t* dst, int width,
                                    const std::uint8_t* keep) {
    const int x = spreadBlocks512<kSource, kBytes, kMirror, false>(src, dst, width, keep, nullptr);
    // The rest of the row: for a mirrored row it ends where the row's pixels start.
    return x + spreadAvx2<kSource, kBytes, kMirror>(src + sourceBytes<kSource>(x),
                                                    kMirror ? dst : dst + kBytes * x, width - x,
                                                    keep);
}

// 8-bit or 12-bit packed samples through a tone table; the plain loop finishes the row.
template <SampleBytes kSource, int kBytes, bool kMirror>
VOBX_TARGET_AVX512 int spreadTableAvx512(const std::uint8_t* src, std::uint8_t* dst, int width,
                                         const std::uint8_t* keep, const std::uint8_t* table) {
    return spreadBlocks512<kSource, kBytes, kMirror, true>(src, dst, width, keep, table);
}

template <SampleBytes kSource>
SpreadBody spreadAvx512For(int pixelBytes, bool mirror) {
    switch (pixelBytes) {
        case 3:
            return mirror ? spreadAvx512<kSource, 3, true> : spreadAvx512<kSource, 3, false>;
        case 4:
            return mirror ? spreadAvx512<kSource, 4, true> : spreadAvx512<kSource, 4, false>;
    }
    return nullptr;
}

template <SampleBytes kSource>
SpreadBody spreadAvx2For(int pixelBytes, bool mirror) {
    constexpr bool kWords =
        kSource == SampleBytes::kWordsLittle || kSource == SampleBytes::kWordsBig;
    // Whole 16-bit samples go only into 6-byte pixels, and one-byte samples only into 1, 3 or
    // 4-byte ones. The compile-time branch keeps the other combinations from being instantiated at
    // all.
    if constexpr (kWords) {
        return pixelBytes == 6 ? spreadAvx2For<kSource, 6>(mirror) : nullptr;
    } else {
        switch (pixelBytes) {
            case 1:
                return spreadAvx2For<kSource, 1>(mirror);
            case 3:
                return spreadAvx2For<kSource, 3>(mirror);
            case 4:
                return spreadAvx2For<kSource, 4>(mirror);
        }
        return nullptr;
    }
}

#endif

// Output bytes of one block of a spread body: 32 one-byte samples or 16 words.
constexpr int kMaxBlockBytes = 128;

// Has to agree with SpreadShape::kPixels, since a keep pattern is laid out for one block of the
// AVX2 body. Six-byte pixels are the ones with two-byte elements, hence 16.
int blockPixels(int pixelBytes) {
    return pixelBytes == 6 ? 16 : 32;
}

// Bodies that spread samples through an 8-bit tone table: a SpreadBody that also takes the
// table.
using TableSpreadBody = int (*)(const std::uint8_t* src, std::uint8_t* dst, int width,
                                const std::uint8_t* keep, const std::uint8_t* table);

#if VOBX_SIMD_X86

template <SampleBytes kSource>
TableSpreadBody tableSpreadAvx512For(int pixelBytes, bool mirror) {
    switch (pixelBytes) {
        case 3:
            return mirror ? spreadTableAvx512<kSource, 3, true>
                          : spreadTableAvx512<kSource, 3, false>;
        case 4:
            return mirror ? spreadTableAvx512<kSource, 4, true>
                          : spreadTableAvx512<kSource, 4, false>;
    }
    return nullptr;
}

#endif

// Those of the AVX-512 level for 8-bit and 12-bit packed samples into 24-bit and 32-bit
// pixels; the other levels read tables in the plain loop.
template <class Reader>
TableSpreadBody tableSpreadBody(simd::Isa isa, int pixelBytes, bool mirror) {
#if VOBX_SIMD_X86
    if (isa >= simd::Isa::kAvx512) {
        if constexpr (std::is_same_v<Reader, Read8<true>>) {
            return tableSpreadAvx512For<SampleBytes::kEach>(pixelBytes, mirror);
        } else if constexpr (std::is_same_v<Reader, ReadPacked<true, 1>>) {
            return tableSpreadAvx512For<SampleBytes::kPacked01>(pixelBytes, mirror);
        } else if constexpr (std::is_same_v<Reader, ReadPacked<true, 2>>) {
            return tableSpreadAvx512For<SampleBytes::kPacked02>(pixelBytes, mirror);
        }
    }
#else
    (void)isa;
    (void)pixelBytes;
    (void)mirror;
#endif
    return nullptr;
}

// Readers whose tone table the table bodies take.
template <class Reader>
constexpr bool kTableSpreadable =
    std::is_same_v<Reader, Read8<true>> || std::is_same_v<Reader, ReadPacked<true, 1>> ||
    std::is_same_v<Reader, ReadPacked<true, 2>>;

// The keep pattern of a placement block: each pixel takes only the channel of its site,
// evenChannel for the even samples of the row and oddChannel for the odd ones.
std::array<std::uint8_t, kMaxBlockBytes> placementKeep(int pixelBytes, bool mirror, int evenChannel,
                                                       int oddChannel) {
    // Sized for the largest block, 32 pixels of 4 bytes. 24-bit and 48-bit blocks use 96 bytes,
    // and the zeros after them are not read.
    std::array<std::uint8_t, kMaxBlockBytes> keep{};
    const int pixels = blockPixels(pixelBytes);
    const int element = pixelBytes == 6 ? 2 : 1;
    for (int n = 0; n < pixels * pixelBytes; ++n) {
        // Parity is counted in source order, so a mirrored block begins with its last sample,
        // which is odd. With 3-byte pixels, evenChannel 1 and oddChannel 2, the first six bytes
        // are 80 00 80 80 80 00 in hex, and mirrored 80 80 00 80 00 80. In 32-bit pixels the
        // fourth byte is kept as well unless a site channel is 3.
        const int q = n / pixelBytes;
        const int p = mirror ? pixels - 1 - q : q;
        const int channel = (n % pixelBytes) / element;
        keep[n] = channel == (p % 2 ? oddChannel : evenChannel) ? 0 : 0x80;
    }
    return keep;
}

}  // namespace

SpreadBody spreadBody(simd::Isa isa, SampleBytes source, int pixelBytes, bool mirror) {
#if VOBX_SIMD_X86
    if (isa == simd::Isa::kSse2) {
        switch (source) {
            case SampleBytes::kEach:
                return spreadSse2For<SampleBytes::kEach>(pixelBytes, mirror);
            case SampleBytes::kFirstOfTwo:
                return spreadSse2For<SampleBytes::kFirstOfTwo>(pixelBytes, mirror);
            case SampleBytes::kSecondOfTwo:
                return spreadSse2For<SampleBytes::kSecondOfTwo>(pixelBytes, mirror);
            default:
                return nullptr;
        }
    }
    if (isa >= simd::Isa::kAvx512 && (pixelBytes == 3 || pixelBytes == 4)) {
        switch (source) {
            case SampleBytes::kEach:
                return spreadAvx512For<SampleBytes::kEach>(pixelBytes, mirror);
            case SampleBytes::kFirstOfTwo:
                return spreadAvx512For<SampleBytes::kFirstOfTwo>(pixelBytes, mirror);
            case SampleBytes::kSecondOfTwo:
                return spreadAvx512For<SampleBytes::kSecondOfTwo>(pixelBytes, mirror);
            case SampleBytes::kPacked01:
                return spreadAvx512For<SampleBytes::kPacked01>(pixelBytes, mirror);
            case SampleBytes::kPacked02:
                return spreadAvx512For<SampleBytes::kPacked02>(pixelBytes, mirror);
            default:
                break;
        }
    }
    if (isa >= simd::Isa::kAvx2) {
        switch (source) {
            case SampleBytes::kEach:
                return spreadAvx2For<SampleBytes::kEach>(pixelBytes, mirror);
            case SampleBytes::kFirstOfTwo:
                return spreadAvx2For<SampleBytes::kFirstOfTwo>(pixelBytes, mirror);
            case SampleBytes::kSecondOfTwo:
                return spreadAvx2For<SampleBytes::kSecondOfTwo>(pixelBytes, mirror);
            case SampleBytes::kPacked01:
                return spreadAvx2For<SampleBytes::kPacked01>(pixelBytes, mirror);
            case SampleBytes::kPacked02:
                return spreadAvx2For<SampleBytes::kPacked02>(pixelBytes, mirror);
            case SampleBytes::kWordsLittle:
                return spreadAvx2For<SampleBytes::kWordsLittle>(pixelBytes, mirror);
            case SampleBytes::kWordsBig:
                return spreadAvx2For<SampleBytes::kWordsBig>(pixelBytes, mirror);
        }
    }
#else
    (void)isa;
    (void)source;
    (void)pixelBytes;
    (void)mirror;
#endif
    return nullptr;
}

// A keep pattern for 32-bit pixels that overwrites the first three bytes and preserves the fourth.
// It marks output positions only, so it suits mirrored and unmirrored blocks of either size. The
// array is static, so the pointer stays valid and must not be freed.
const std::uint8_t* keepFourthBytes() {
    static constexpr auto kKeep = [] {
        std::array<std::uint8_t, kMaxBlockBytes> keep{};
        for (int n = 3; n < kMaxBlockBytes; n += 4) {
            keep[n] = 0x80;
        }
        return keep;
    }();
    return kKeep.data();
}

}  // namespace detail

namespace {

using namespace detail;

// Frame rows in order, each read once from its left end; the site colour comes from the
// row's phase, so the two samples of a pair go to fixed channels for the whole row. A
// SIMD body places the leading blocks of a row, the plain loop the rest.
template <class Writer, class Reader>
void place(simd::Isa isa, std::uint8_t* out, const std::uint8_t* in, int width, int height, int F,
           int A, int flipX, int flipV, int interlaced, const Reader& reader) {
    const SpreadBody body = spreadBodyFor(isa, reader, Writer::kBytes, flipX != 0);
    TableSpreadBody tableBody = nullptr;
    if constexpr (kTableSpreadable<Reader>) {
        tableBody = tableSpreadBody<Reader>(isa, Writer::kBytes, flipX != 0);
    }
    // Rows alternate between two site patterns: the keep pattern of frame row i is
    // keep[i % 2].
    std::array<std::uint8_t, kMaxBlockBytes> keep[2];
    if (body || tableBody) {
        for (int i = 0; i < 2; ++i) {
            const RowSites sites = RowSites::of(F, A, i);
            keep[i] =
                placementKeep(Writer::kBytes, flipX != 0, sites.evenChannel(), sites.oddChannel());
        }
    }
    forEachFrameRow<Writer, Reader>(
        out, in, width, height, flipX, flipV, interlaced,
        [&](const std::uint8_t* src, std::uint8_t* dst, int i, auto mirror) {
            constexpr bool kMirror = decltype(mirror)::value;
            const RowSites sites = RowSites::of(F, A, i);
            const int evenChannel = sites.evenChannel();
            const int oddChannel = sites.oddChannel();
            int done = body ? body(src, dst, width, keep[i % 2].data()) : 0;
            if constexpr (kTableSpreadable<Reader>) {
                if (tableBody) {
                    done = tableBody(src, dst, width, keep[i % 2].data(), reader.table);
                }
            }
            for (int k = done / 2; k < width / 2; ++k) {
                Writer::set(pixelAt<Writer, kMirror>(dst, width, 2 * k), evenChannel,
                            reader.even(src, k));
                Writer::set(pixelAt<Writer, kMirror>(dst, width, 2 * k + 1), oddChannel,
                            reader.odd(src, k));
            }
        });
}

// The placements with the form chosen by the caller.
void placeSamples8To24(simd::Isa isa, std::uint8_t* out, const std::uint8_t* in, int width,
                       int height, int F, int A, int flipX, int flipV, int interlaced,
                       const std::uint8_t* table) {
    // The lambda is generic because the type of the reader is chosen inside the helper. place is
    // compiled separately for each reader, so the choice costs nothing per sample.
    withRead8(table, [&](auto r) {
        place<Bgr24>(isa, out, in, width, height, F, A, flipX, flipV, interlaced, r);
    });
}

void placeSamples8To32(simd::Isa isa, std::uint8_t* out, const std::uint8_t* in, int width,
                       int height, int F, int A, int flipX, int flipV, int interlaced,
                       const std::uint8_t* table) {
    withRead8(table, [&](auto r) {
        place<Bgr32>(isa, out, in, width, height, F, A, flipX, flipV, interlaced, r);
    });
}

void placeSamples16To24(simd::Isa isa, std::uint8_t* out, const std::uint8_t* in, int width,
                        int height, int F, int A, int flipX, int flipV, int interlaced,
                        int bigEndian, const std::uint16_t* table) {
    // The byte order is resolved here, once per call, and from then on is part of the reader;
    // place itself takes no bigEndian argument.
    withRead16High(bigEndian, table, [&](auto r) {
        place<Bgr24>(isa, out, in, width, height, F, A, flipX, flipV, interlaced, r);
    });
}

void placeSamples16To32(simd::Isa isa, std::uint8_t* out, const std::uint8_t* in, int width,
                        int height, int F, int A, int flipX, int flipV, int interlaced,
                        int bigEndian, const std::uint16_t* table) {
    withRead16High(bigEndian, table, [&](auto r) {
        place<Bgr32>(isa, out, in, width, height, F, A, flipX, flipV, interlaced, r);
    });
}

void placeSamples16To48(simd::Isa isa, std::uint8_t* out, const std::uint8_t* in, int width,
                        int height, int F, int A, int flipX, int flipV, int interlaced,
                        int bigEndian, const std::uint16_t* table) {
    // The 48-bit placement takes its reader from withRead16Word, unlike the 24-bit and 32-bit
    // ones, which share withRead16High. Its table is applied through that reader too.
    withRead16Word(bigEndian, table, [&](auto r) {
        place<Bgr48>(isa, out, in, width, height, F, A, flipX, flipV, interlaced, r);
    });
}

void placeSamplesPackedTo24(simd::Isa isa, std::uint8_t* out, const std::uint8_t* in, int width,
                            int height, int F, int A, int flipX, int flipV, int interlaced,
                            const std::uint8_t* table) {
    withReadPacked<1>(table, [&](auto r) {
        place<Bgr24>(isa, out, in, width, height, F, A, flipX, flipV, interlaced, r);
    });
}

void placeSamplesPackedTo32(simd::Isa isa, std::uint8_t* out, const std::uint8_t* in, int width,
                            int height, int F, int A, int flipX, int flipV, int interlaced,
                            const std::uint8_t* table) {
    withReadPacked<1>(table, [&](auto r) {
        place<Bgr32>(isa, out, in, width, height, F, A, flipX, flipV, interlaced, r);
    });
}

// Adapts each placement to one common call record, so that a caller can run any of them by name
// with an instruction set of its choosing. The record's firstRowBlue and firstPixelGreen become F
// and A. The 8-bit and packed entries use table8 and ignore bigEndian, while the 16-bit entries
// use table16 and need it set.
constexpr KernelForm kForms[] = {
    {"PlaceSamples8To24",
     [](simd::Isa isa, const KernelCall& c) {
         placeSamples8To24(isa, c.out, c.in, c.width, c.height, c.firstRowBlue, c.firstPixelGreen,
                           c.flipX, c.flipV, c.interlaced, c.table8);
     }},
    {"PlaceSamples8To32",
     [](simd::Isa isa, const KernelCall& c) {
         placeSamples8To32(isa, c.out, c.in, c.width, c.height, c.firstRowBlue, c.firstPixelGreen,
                           c.flipX, c.flipV, c.interlaced, c.table8);
     }},
    {"PlaceSamples16To24",
     [](simd::Isa isa, const KernelCall& c) {
         placeSamples16To24(isa, c.out, c.in, c.width, c.height, c.firstRowBlue, c.firstPixelGreen,
                            c.flipX, c.flipV, c.interlaced, c.bigEndian, c.table16);
     }},
    {"PlaceSamples16To32",
     [](simd::Isa isa, const KernelCall& c) {
         placeSamples16To32(isa, c.out, c.in, c.width, c.height, c.firstRowBlue, c.firstPixelGreen,
                            c.flipX, c.flipV, c.interlaced, c.bigEndian, c.table16);
     }},
    {"PlaceSamples16To48",
     [](simd::Isa isa, const KernelCall& c) {
         placeSamples16To48(isa, c.out, c.in, c.width, c.height, c.firstRowBlue, c.firstPixelGreen,
                            c.flipX, c.flipV, c.interlaced, c.bigEndian, c.table16);
     }},
    {"PlaceSamplesPackedTo24",
     [](simd::Isa isa, const KernelCall& c) {
         placeSamplesPackedTo24(isa, c.out, c.in, c.width, c.height, c.firstRowBlue,
                                c.firstPixelGreen, c.flipX, c.flipV, c.interlaced, c.table8);
     }},
    {"PlaceSamplesPackedTo32",
     [](simd::Isa isa, const KernelCall& c) {
         placeSamplesPackedTo32(isa, c.out, c.in, c.width, c.height, c.firstRowBlue,
                                c.firstPixelGreen, c.flipX, c.flipV, c.interlaced, c.table8);
     }},
};

}  // namespace

namespace detail {

// The span refers to a constant array with static storage, so it remains valid for the whole run
// of the program.
std::span<const KernelForm> placementForms() {
    return kForms;
}

}  // namespace detail

// Like the other exported functions below, this asks for the best instruction set on each call and
// forwards everything else unchanged. The forms in kForms reach the same internal placement with
// an instruction set given from outside, so a change there affects both routes.
void PlaceSamples8To24(std::uint8_t* out, const std::uint8_t* in, int width, int height, int F,
                       int A, int flipX, int flipV, int interlaced, const std::uint8_t* table) {
    placeSamples8To24(simd::bestIsa(), out, in, width, height, F, A, flipX, flipV, interlaced,
                      table);
}

void PlaceSamples8To32(std::uint8_t* out, const std::uint8_t* in, int width, int height, int F,
                       int A, int flipX, int flipV, int interlaced, const std::uint8_t* table) {
    placeSamples8To32(simd::bestIsa(), out, in, width, height, F, A, flipX, flipV, interlaced,
                      table);
}

void PlaceSamples16To24(std::uint8_t* out, const std::uint8_t* in, int width, int height, int F,
                        int A, int flipX, int flipV, int interlaced, int bigEndian,
                        const std::uint16_t* table) {
    placeSamples16To24(simd::bestIsa(), out, in, width, height, F, A, flipX, flipV, interlaced,
                       bigEndian, table);
}

void PlaceSamples16To32(std::uint8_t* out, const std::uint8_t* in, int width, int height, int F,
                        int A, int flipX, int flipV, int interlaced, int bigEndian,
                        const std::uint16_t* table) {
    placeSamples16To32(simd::bestIsa(), out, in, width, height, F, A, flipX, flipV, interlaced,
                       bigEndian, table);
}

// With AVX2, rows are placed in blocks of 16 words. With SSE2 there is no body for 6-byte pixels,
// so the plain loop handles the row.
void PlaceSamples16To48(std::uint8_t* out, const std::uint8_t* in, int width, int height, int F,
                        int A, int flipX, int flipV, int interlaced, int bigEndian,
                        const std::uint16_t* table) {
    placeSamples16To48(simd::bestIsa(), out, in, width, height, F, A, flipX, flipV, interlaced,
                       bigEndian, table);
}

void PlaceSamplesPackedTo24(std::uint8_t* out, const std::uint8_t* in, int width, int height, int F,
                            int A, int flipX, int flipV, int interlaced,
                            const std::uint8_t* table) {
    placeSamplesPackedTo24(simd::bestIsa(), out, in, width, height, F, A, flipX, flipV, interlaced,
                           table);
}

// Packed samples have no SSE2 body either, even for 32-bit pixels, which SSE2 does support for
// one-byte and two-byte samples.
void PlaceSamplesPackedTo32(std::uint8_t* out, const std::uint8_t* in, int width, int height, int F,
                            int A, int flipX, int flipV, int interlaced,
                            const std::uint8_t* table) {
    placeSamplesPackedTo32(simd::bestIsa(), out, in, width, height, F, A, flipX, flipV, interlaced,
                           table);
}

}  // namespace vobx

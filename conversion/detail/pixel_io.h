#pragma once

// Sample readers and pixel writers shared by every kernel.
//
// A reader turns sample x of an input row into the channel value a kernel works with:
// the 8-bit byte, the most significant byte of a 16-bit sample, the full 16-bit word,
// or one byte of a 12-bit packed group, each optionally through a tone table. Whether a
// table is used is a template flag, chosen once per call. Readers address samples in
// pairs (even(row, k) is sample 2k, odd(row, k) sample 2k + 1) because packed input
// stores two samples per three-byte group; the 8- and 16-bit readers also give random
// access with at(row, x).
//
// A writer knows the byte layout of one output pixel: 8-bit grey, 24-bit blue-green-red,
// 32-bit (which leaves the fourth byte alone), 48-bit little-endian words.

#include <cstddef>
#include <cstdint>

namespace vobx::detail {

template <bool kTable>
struct Read8 {
    using Value = std::uint8_t;
    const std::uint8_t* table = nullptr;

    static constexpr std::size_t rowBytes(int width) { return static_cast<std::size_t>(width); }
    Value at(const std::uint8_t* row, int x) const {
        if constexpr (kTable) {
            return table[row[x]];
        } else {
            return row[x];
        }
    }
    Value even(const std::uint8_t* row, int k) const { return at(row, 2 * k); }
    Value odd(const std::uint8_t* row, int k) const { return at(row, 2 * k + 1); }
};

// 16-bit samples reduced to 8 bits: the most significant byte, or the high byte of the
// 16-bit table entry indexed by the sample's two bytes read as a little-endian word
// (the table is built byte-swapped for big-endian input, so the index is the same).
template <bool kTable>
struct Read16High {
    using Value = std::uint8_t;
    const std::uint16_t* table = nullptr;
    int msb = 0;  // offset of the most significant byte within a sample

    static constexpr std::size_t rowBytes(int width) { return 2 * static_cast<std::size_t>(width); }
    Value at(const std::uint8_t* row, int x) const {
        const std::uint8_t* s = row + 2 * x;
        if constexpr (kTable) {
            return static_cast<Value>(table[s[0] | (s[1] << 8)] >> 8);
        } else {
            return s[msb];
        }
    }
    Value even(const std::uint8_t* row, int k) const { return at(row, 2 * k); }
    Value odd(const std::uint8_t* row, int k) const { return at(row, 2 * k + 1); }
};

// Full 16-bit samples for 48-bit output: the sample value, or the whole table entry.
template <bool kTable, bool kBigEndian>
struct Read16Word {
    using Value = std::uint16_t;
    const std::uint16_t* table = nullptr;

    static constexpr std::size_t rowBytes(int width) { return 2 * static_cast<std::size_t>(width); }
    Value at(const std::uint8_t* row, int x) const {
        const std::uint8_t* s = row + 2 * x;
        if constexpr (kTable) {
            return table[s[0] | (s[1] << 8)];
        } else if constexpr (kBigEndian) {
            return static_cast<Value>((s[0] << 8) | s[1]);
        } else {
            return static_cast<Value>(s[0] | (s[1] << 8));
        }
    }
    Value even(const std::uint8_t* row, int k) const { return at(row, 2 * k); }
    Value odd(const std::uint8_t* row, int k) const { return at(row, 2 * k + 1); }
};

// 12-bit packed pairs: the first sample is byte 0 of the group, the second byte
// kSecond (1 for placement, 2 for the single-pass grey kernels to 8-bit output).
template <bool kTable, int kSecond>
struct ReadPacked {
    using Value = std::uint8_t;
    const std::uint8_t* table = nullptr;

    static constexpr std::size_t rowBytes(int width) {
        return 3 * static_cast<std::size_t>(width) / 2;
    }
    Value map(std::uint8_t v) const {
        if constexpr (kTable) {
            return table[v];
        } else {
            return v;
        }
    }
    Value even(const std::uint8_t* row, int k) const { return map(row[3 * k]); }
    Value odd(const std::uint8_t* row, int k) const { return map(row[3 * k + kSecond]); }
};

// Calls f with the reader that fits the arguments; the template flags are fixed here,
// once per call, so no kernel loop tests them.
template <class F>
void withRead8(const std::uint8_t* table, F&& f) {
    if (table) {
        f(Read8<true>{table});
    } else {
        f(Read8<false>{});
    }
}

template <class F>
void withRead16High(int bigEndian, const std::uint16_t* table, F&& f) {
    if (table) {
        f(Read16High<true>{table});
    } else {
        f(Read16High<false>{nullptr, bigEndian ? 0 : 1});
    }
}

template <class F>
void withRead16Word(int bigEndian, const std::uint16_t* table, F&& f) {
    if (table) {
        f(Read16Word<true, false>{table});
    } else if (bigEndian) {
        f(Read16Word<false, true>{});
    } else {
        f(Read16Word<false, false>{});
    }
}

template <int kSecond, class F>
void withReadPacked(const std::uint8_t* table, F&& f) {
    if (table) {
        f(ReadPacked<true, kSecond>{table});
    } else {
        f(ReadPacked<false, kSecond>{});
    }
}

// Channel indices of a pixel in memory order.
inline constexpr int kBlue = 0;
inline constexpr int kGreen = 1;
inline constexpr int kRed = 2;

struct Grey8 {
    using Channel = std::uint8_t;
    static constexpr int kBytes = 1;
    static void grey(std::uint8_t* p, Channel v) { p[0] = v; }
};

struct Bgr24 {
    using Channel = std::uint8_t;
    static constexpr int kBytes = 3;
    static Channel get(const std::uint8_t* p, int c) { return p[c]; }
    static void set(std::uint8_t* p, int c, Channel v) { p[c] = v; }
    static void put(std::uint8_t* p, Channel b, Channel g, Channel r) {
        p[0] = b;
        p[1] = g;
        p[2] = r;
    }
    static void grey(std::uint8_t* p, Channel v) { put(p, v, v, v); }
};

// 32-bit pixels; the fourth byte is never written.
struct Bgr32 : Bgr24 {
    static constexpr int kBytes = 4;
};

// 32-bit grey that also fills the fourth byte (the 8-bit single-pass grey kernel).
struct Grey32 {
    using Channel = std::uint8_t;
    static constexpr int kBytes = 4;
    static void grey(std::uint8_t* p, Channel v) { p[0] = p[1] = p[2] = p[3] = v; }
};

// Three unsigned 16-bit little-endian words, whatever the host's byte order.
struct Bgr48 {
    using Channel = std::uint16_t;
    static constexpr int kBytes = 6;
    static Channel get(const std::uint8_t* p, int c) {
        return static_cast<Channel>(p[2 * c] | (p[2 * c + 1] << 8));
    }
    static void set(std::uint8_t* p, int c, Channel v) {
        p[2 * c] = static_cast<std::uint8_t>(v);
        p[2 * c + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    static void put(std::uint8_t* p, Channel b, Channel g, Channel r) {
        set(p, 0, b);
        set(p, 1, g);
        set(p, 2, r);
    }
    static void grey(std::uint8_t* p, Channel v) { put(p, v, v, v); }
};

}  // namespace vobx::detail

// Fuzz target for the tone operations of the control interface as a caller drives them: a
// sequence of setters and getters with buffers of any length (each buffer exactly as long
// as the caller says, so a read or write past it is caught), selectors, parameters, and the
// 8-bit and 16-bit table builders between them. After every step the record must refer
// only to what its store holds.

#include <vobx/tone.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Turns the input bytes into at most 64 steps on one ConversionSettings and one ToneStore, both
// kept across steps so that each step meets the state earlier ones left. Reader hands out bytes
// front to back and gives zeros once they run out, so a step begun on the last byte still
// completes. The two table builder cases use a ToneTable of their own and leave the shared pair
// alone. A broken promise traps, which the fuzzer reports as a crash.
class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::int32_t int32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            // Widening to unsigned first keeps a byte of 128 or more, shifted by 24, out of an
            // int's sign bit.
            v |= static_cast<std::uint32_t>(byte()) << (8 * i);
        }
        return static_cast<std::int32_t>(v);
    }
    // A length: small ones and the two table sizes with their neighbours most often.
    std::uint32_t length() {
        static constexpr std::uint32_t kLengths[] = {0, 1, 255, 256, 257, 267, 268, 269, 300, 4096};
        const std::uint8_t b = byte();
        // The unsigned cast comes before the remainder, so a negative draw still gives a length
        // from 0 to 69999.
        return b < 200 ? kLengths[b % 10] : static_cast<std::uint32_t>(int32()) % 70000;
    }
    // Bytes of the input for a buffer of n bytes, repeated as needed.
    std::vector<std::uint8_t> bytes(std::size_t n) {
        std::vector<std::uint8_t> v(n);
        for (std::uint8_t& b : v) {
            b = byte();
        }
        return v;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

std::int32_t selector(Reader& r) {
    // 230 of the 256 byte values give the usual selector; the others draw any 32 bits.
    return r.byte() < 230 ? vobx::kToneSelector : r.int32();
}

void check(bool promise) {
    if (!promise) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vobx;
    Reader r(data, size);
    ConversionSettings settings;
    ToneStore store;
    for (int step = 0; step < 64 && !r.empty(); ++step) {
        switch (r.byte() % 12) {
            case 0: {
                const std::uint32_t n = r.length();
                const std::vector<std::uint8_t> table = r.bytes(n);
                // Length 0 goes with an explicit null, since an empty vector's data() need not be
                // null.
                const std::int32_t status =
                    SetToneTable(settings, store, n ? table.data() : nullptr, n, selector(r));
                if (status == kOk && n != 0) {
                    // An accepted table is kept in one of two sizes: 300 bytes keep the first 268,
                    // and 267 bytes keep 256. The comparison reads that many bytes of the caller's
                    // buffer, so a success with fewer than 256 would itself read past its end.
                    check(settings.toneTableSize == (n >= 268 ? 268 : 256));
                    check(std::memcmp(settings.toneTable8, table.data(),
                                      static_cast<std::size_t>(settings.toneTableSize)) == 0);
                }
                break;
            }
            case 1: {
                std::uint32_t n = r.length();
                std::vector<std::uint8_t> buffer(n);
                // The call overwrites n, so the length offered is saved for the checks.
                const std::uint32_t asked = n;
                const std::int32_t status =
                    GetToneTable(settings, asked ? buffer.data() : nullptr, &n);
                check(status == (asked ? kOk : kLengthOnly));
                // The length reported is that of the whole table, however short the buffer: asking
                // with 1 byte while 268 are held must give 268.
                check(n == (settings.toneTable8 ? static_cast<std::uint32_t>(settings.toneTableSize)
                                                : 0u));
                break;
            }
            case 2:
                (void)SetGamma(settings, store, r.int32(), selector(r));
                break;
            case 3:
                (void)SetContrast(settings, store, r.int32(), selector(r));
                break;
            case 4:
                (void)SetBrightness(settings, store, r.int32(), selector(r));
                break;
            case 5: {
                std::int32_t g = 0, c = 0, b = 0;
                const bool some = settings.toneTable8 != nullptr;
                (void)GetGamma(settings, r.byte() & 1 ? &g : nullptr);
                (void)GetContrast(settings, &c);
                (void)GetBrightness(settings, &b);
                // Without a table the getters must report neutral contrast and brightness. Gamma
                // is left out because its pointer may have been null.
                check(some || (c == 100 && b == 0));
                break;
            }
            case 6:
                (void)PrepareToneTable16(settings, store, r.byte() & 1);
                break;
            case 7:
                (void)RefreshToneTable16(settings, store, r.byte() & 1);
                break;
            case 8: {
                ToneTable tone{};
                const std::vector<std::uint8_t> raw = r.bytes(sizeof tone);
                std::memcpy(&tone, raw.data(), sizeof tone);
                const ToneTable before = tone;
                const bool built = BuildToneTable8(tone);
                // A positive gamma is the sole condition for building, and a refused build must
                // leave every byte as it was.
                check(built == (before.gamma > 0));
                if (!built) {
                    check(std::memcmp(&tone, &before, sizeof tone) == 0);
                }
                break;
            }
            case 9: {
                ToneTable tone{};
                const std::vector<std::uint8_t> raw = r.bytes(sizeof tone);
                std::memcpy(&tone, raw.data(), sizeof tone);
                std::vector<std::uint16_t> table(kToneTable16Entries, 0x1234);
                const std::int32_t tableSize = r.byte() & 1 ? 268 : 256;
                const bool built = BuildToneTable16(table.data(), tone, tableSize, r.byte() & 1);
                // Size 256 must build whatever the parameters; a refusal is allowed only for size
                // 268 with a gamma of 0 or less.
                check(built || (tableSize == 268 && tone.gamma <= 0));
                break;
            }
            case 10:
                store.freeTable16(settings);
                break;
            default:
                // Releasing in mid-sequence makes later steps start again from an empty store.
                store.release(settings);
                break;
        }
        check(!settings.toneTable8 || settings.toneTable8 == store.record());
        check(!settings.toneTable16 || settings.toneTable16 == store.table16());
    }
    store.release(settings);
    check(!settings.toneTable8 && !settings.toneTable16);
    return 0;
}

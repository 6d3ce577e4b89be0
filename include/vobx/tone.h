#pragma once

// Tone tables: the 8-bit table of the tone record built from gamma, contrast and
// brightness, the 16-bit table for 16-bit input, and the record-level operations of the
// control interface. A ConversionSettings record only refers to its tone record and
// 16-bit table; a ToneStore owns them, and every operation that allocates or frees goes
// through the store and keeps the record's references pointing at what it holds.

#include <vobx/colour.h>
#include <vobx/records.h>

#include <cstdint>
#include <memory>

namespace vobx {

// Status of a tone setter called with a selector other than kToneSelector.
inline constexpr std::int32_t kSelectorNotSupported = 50;
// Status of GetToneTable when only the length was returned.
inline constexpr std::int32_t kLengthOnly = 234;
inline constexpr std::int32_t kToneSelector = 15;

inline constexpr std::size_t kToneTable16Entries = 65536;

class ToneStore {
  public:
    ToneStore();
    ~ToneStore();
    ToneStore(const ToneStore&) = delete;
    ToneStore& operator=(const ToneStore&) = delete;

    ToneTable* record() const { return record_.get(); }
    std::uint16_t* table16() const { return table16_.get(); }

    // The record or the table, allocated (zero-filled) when absent; nullptr when the
    // allocation fails.
    ToneTable* ensureRecord();
    std::uint16_t* ensureTable16();

    // Makes `table` the 16-bit table and points settings.toneTable16 at it; returns the table
    // it replaces, for the caller to free once no conversion can be reading it.
    std::unique_ptr<std::uint16_t[]> installTable16(ConversionSettings& settings,
                                                    std::unique_ptr<std::uint16_t[]> table);
    // Frees the 16-bit table; settings.toneTable16 no longer refers to it.
    void freeTable16(ConversionSettings& settings);
    // Frees both (a settings reset, or the owner going away): the settings have no tone
    // table afterwards.
    void release(ConversionSettings& settings);

  private:
    std::unique_ptr<ToneTable> record_;
    std::unique_ptr<std::uint16_t[]> table16_;
};

// Fills the 256 table bytes of `tone` from its parameters. False, table unchanged, for a
// gamma of 0 or below, which has no curve.
bool BuildToneTable8(ToneTable& tone);

// Fills all 65536 entries of `table`: from the parameters when size is 268, else by
// interpolating the 256 table bytes. Indexed by the sample's two bytes read as a
// little-endian word, so for big-endian input (littleEndian false) the index is the
// byte-swapped sample. False, table unchanged, for size 268 with a gamma of 0 or below.
bool BuildToneTable16(std::uint16_t* table, const ToneTable& tone, std::int32_t size,
                      bool littleEndian);

// With a tone record of at least 256 valid bytes: allocates the 16-bit table if absent
// and builds it; otherwise frees it. False when the table cannot be allocated or built,
// and then the conversion has no 16-bit table.
bool PrepareToneTable16(ConversionSettings& settings, ToneStore& store, bool littleEndian);

// With a tone record of at least 256 valid bytes: rebuilds the 16-bit table, allocating
// it if absent. Nothing to do otherwise. False, previous state kept, on failure.
bool RefreshToneTable16(ConversionSettings& settings, ToneStore& store, bool littleEndian);

// The control interface's tone operations. What follows a successful setter (the 16-bit
// table refresh while 16-bit input is connected, saving to the camera) is the caller's.
std::int32_t SetToneTable(ConversionSettings& settings, ToneStore& store, const std::uint8_t* data,
                          std::uint32_t length, std::int32_t selector);
std::int32_t GetToneTable(const ConversionSettings& settings, std::uint8_t* buffer,
                          std::uint32_t* length);
std::int32_t GetGamma(const ConversionSettings& settings, std::int32_t* gamma);
std::int32_t GetContrast(const ConversionSettings& settings, std::int32_t* contrast);
std::int32_t GetBrightness(const ConversionSettings& settings, std::int32_t* brightness);
// A gamma of 0 or below is refused with kInvalidArg and changes nothing.
std::int32_t SetGamma(ConversionSettings& settings, ToneStore& store, std::int32_t gamma,
                      std::int32_t selector);
std::int32_t SetContrast(ConversionSettings& settings, ToneStore& store, std::int32_t contrast,
                         std::int32_t selector);
std::int32_t SetBrightness(ConversionSettings& settings, ToneStore& store, std::int32_t brightness,
                           std::int32_t selector);

}  // namespace vobx

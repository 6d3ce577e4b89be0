/*
 * Pins the byte layout of the settings record at compile time and copies one record into another
 * field by field, so that a copy uses its own matrix block but shares the tone tables of its
 * source.
 */
#include <vobx/records.h>

#include <algorithm>
#include <cstddef>

namespace vobx {

// The camera stores the leading fields byte for byte; their places are fixed.
static_assert(offsetof(ConversionSettings, correctionMatrix) == 0);
static_assert(offsetof(ConversionSettings, demosaicMethod) == 4);
static_assert(offsetof(ConversionSettings, flipX) == 8);
static_assert(offsetof(ConversionSettings, flipY) == 12);
static_assert(offsetof(ConversionSettings, satU) == 16);
static_assert(offsetof(ConversionSettings, satV) == 24);
static_assert(offsetof(ConversionSettings, hue) == 32);
static_assert(offsetof(ConversionSettings, wbU) == 40);
static_assert(offsetof(ConversionSettings, wbV) == 48);
static_assert(offsetof(ConversionSettings, gain) == 56);
static_assert(offsetof(ConversionSettings, customMatrix) == 64);
// customMatrix starts at 64 and takes 12 x 2 = 24 bytes, so the stored part ends at 88, exactly
// where the first pointer begins.
static_assert(offsetof(ConversionSettings, toneTable8) == kCameraSettingsBytes);
static_assert(offsetof(ConversionSettings, fixedBlock) % 32 == 0);

// The copy constructor comes through here too, so a field missing from this list would keep its
// default value in a copy.
ConversionSettings& ConversionSettings::operator=(const ConversionSettings& other) {
    correctionMatrix = other.correctionMatrix;
    demosaicMethod = other.demosaicMethod;
    flipX = other.flipX;
    flipY = other.flipY;
    satU = other.satU;
    satV = other.satV;
    hue = other.hue;
    wbU = other.wbU;
    wbV = other.wbV;
    gain = other.gain;
    std::copy_n(other.customMatrix, 12, customMatrix);
    // Only the pointer is copied; both records then refer to one table.
    toneTable8 = other.toneTable8;
    toneTableSize = other.toneTableSize;
    matrixDirty = other.matrixDirty;
    std::copy_n(other.fixedBlock, 12, fixedBlock);
    fixedMatrix = fixedBlock;  // never into the other record
    toneTable16 = other.toneTable16;
    return *this;
}

}  // namespace vobx

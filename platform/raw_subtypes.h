#pragma once
// The raw input subtypes and the pixel format each carries: 8 bits per sample; 16 bits, most
// significant byte first; 16 bits, least significant byte first; 12-bit samples packed two in
// three bytes.

#include <windows.h>

#include <vobx/bayer_to_rgb.h>

#include "conversion/pixel_format.h"

namespace vobx::platform {

struct RawSubtype {
    const GUID* subtype;
    const PixelFormatLayout* layout;
};

inline constexpr RawSubtype kRawSubtypes[] = {
    {&MEDIASUBTYPE_VobxRaw8, findPixelFormat(kPixel8)},
    {&MEDIASUBTYPE_VobxRaw16BigEndian, findPixelFormat(kPixel16BigEndian)},
    {&MEDIASUBTYPE_VobxRaw16LittleEndian, findPixelFormat(kPixel16LittleEndian)},
    {&MEDIASUBTYPE_VobxRaw12Packed, findPixelFormat(kPixel12Packed)},
};

// The layout a raw subtype carries, or nullptr for any other subtype.
inline const PixelFormatLayout* findRawSubtype(const GUID& subtype) {
    for (const RawSubtype& entry : kRawSubtypes) {
        if (*entry.subtype == subtype)
            return entry.layout;
    }
    return nullptr;
}

}  // namespace vobx::platform

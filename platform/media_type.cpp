/*
 * Copies, compares and frees AM_MEDIA_TYPE structures, whose format block is task memory and whose
 * pUnk is a counted reference. The free functions do the work on plain structures, and MediaType
 * calls them to own one: assign clears the old contents before copyMediaType fills in the new. A
 * cbFormat of zero means that there is no block to free, so size and pointer must change together.
 */
#include "platform/media_type.h"

#include <dshow.h>

#include <cstdlib>
#include <cstring>

namespace vobx::platform {

void freeMediaType(AM_MEDIA_TYPE& type) {
    if (type.cbFormat != 0)
        CoTaskMemFree(type.pbFormat);
    // Clearing the fields makes a second call on the same structure do nothing.
    type.cbFormat = 0;
    type.pbFormat = nullptr;
    if (type.pUnk) {
        type.pUnk->Release();
        type.pUnk = nullptr;
    }
}

void deleteMediaType(AM_MEDIA_TYPE* type) {
    if (!type)
        return;
    freeMediaType(*type);
    CoTaskMemFree(type);
}

HRESULT copyMediaType(AM_MEDIA_TYPE& dst, const AM_MEDIA_TYPE& src) {
    dst = src;
    // The structure copy brought in the source's block pointer; it is dropped at once so that two
    // types never own one block.
    dst.pbFormat = nullptr;
    dst.cbFormat = 0;
    if (src.cbFormat != 0 && src.pbFormat) {
        dst.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src.cbFormat));
        if (!dst.pbFormat) {
            // No reference has been added yet, so keeping the pointer would make a later free
            // release the source's reference.
            dst.pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(dst.pbFormat, src.pbFormat, src.cbFormat);
        dst.cbFormat = src.cbFormat;
    }
    if (dst.pUnk)
        dst.pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* createMediaType(const AM_MEDIA_TYPE& src) {
    auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!type)
        return nullptr;
    if (FAILED(copyMediaType(*type, src))) {
        CoTaskMemFree(type);
        return nullptr;
    }
    return type;
}

// For example, a partial type with only a major type set accepts any subtype and format of that
// major type, and the format blocks are not looked at.
bool matchesPartialType(const AM_MEDIA_TYPE& partial, const AM_MEDIA_TYPE& full) {
    if (partial.majortype != GUID_NULL && partial.majortype != full.majortype)
        return false;
    if (partial.subtype != GUID_NULL && partial.subtype != full.subtype)
        return false;
    if (partial.formattype != GUID_NULL) {
        if (partial.formattype != full.formattype || partial.cbFormat != full.cbFormat)
            return false;
        if (partial.cbFormat != 0 &&
            std::memcmp(partial.pbFormat, full.pbFormat, partial.cbFormat) != 0)
            return false;
    }
    return true;
}

bool isFullySpecified(const AM_MEDIA_TYPE& type) {
    return type.majortype != GUID_NULL && type.subtype != GUID_NULL &&
           type.formattype != GUID_NULL && type.cbFormat != 0 && type.pbFormat;
}

MediaType::MediaType() : AM_MEDIA_TYPE{} {}

// The base is zeroed first because assign frees whatever the fields describe.
MediaType::MediaType(const AM_MEDIA_TYPE& other) : AM_MEDIA_TYPE{} {
    assign(other);
}

MediaType::MediaType(const MediaType& other) : AM_MEDIA_TYPE{} {
    assign(other);
}

MediaType& MediaType::operator=(const MediaType& other) {
    if (this != &other)
        assign(other);
    return *this;
}

MediaType::~MediaType() {
    freeMediaType(*this);
}

HRESULT MediaType::assign(const AM_MEDIA_TYPE& other) {
    // Without this test, clear() would destroy the source before it is copied.
    if (&other == this)
        return S_OK;
    clear();
    const HRESULT hr = copyMediaType(*this, other);
    // A failed copy has already taken over the GUIDs and sample fields, so they are reset too.
    if (FAILED(hr))
        clear();
    return hr;
}

void MediaType::clear() {
    freeMediaType(*this);
    static_cast<AM_MEDIA_TYPE&>(*this) = AM_MEDIA_TYPE{};
}

// The sample size and the sample flags take no part in the comparison.
bool MediaType::operator==(const AM_MEDIA_TYPE& other) const {
    return majortype == other.majortype && subtype == other.subtype &&
           formattype == other.formattype && cbFormat == other.cbFormat &&
           (cbFormat == 0 || std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0);
}

void MediaType::setSampleSize(ULONG size) {
    bFixedSizeSamples = TRUE;
    lSampleSize = size;
}

BYTE* MediaType::allocFormat(ULONG size) {
    // The new block is allocated before the old one is freed, so running out of memory leaves the
    // present format intact.
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(size));
    if (!block)
        return nullptr;
    std::memset(block, 0, size);
    if (cbFormat != 0)
        CoTaskMemFree(pbFormat);
    pbFormat = block;
    cbFormat = size;
    return block;
}

// data must not point into this type's current block, which allocFormat frees before the bytes are
// copied.
HRESULT MediaType::setFormat(const void* data, ULONG size) {
    BYTE* block = allocFormat(size);
    if (!block)
        return E_OUTOFMEMORY;
    std::memcpy(block, data, size);
    return S_OK;
}

const VIDEOINFOHEADER* videoInfoHeader(const AM_MEDIA_TYPE& type) {
    if (type.formattype != FORMAT_VideoInfo || !type.pbFormat ||
        type.cbFormat < sizeof(VIDEOINFOHEADER))
        return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
}

VIDEOINFOHEADER* videoInfoHeader(AM_MEDIA_TYPE& type) {
    return const_cast<VIDEOINFOHEADER*>(videoInfoHeader(static_cast<const AM_MEDIA_TYPE&>(type)));
}

// Rounds the row's bits up to whole 32-bit units. A 24-bit row 5 pixels wide has 120 bits: (120 +
// 31) / 32 = 4 units, or 16 bytes, of which 15 hold pixels.
LONG dibStride(const BITMAPINFOHEADER& header) {
    return ((header.biWidth * header.biBitCount + 31) / 32) * 4;
}

// The height is negative for a top-down image, hence abs: with a stride of 16, heights of 4 and -4
// both give 64 bytes.
DWORD dibImageSize(const BITMAPINFOHEADER& header) {
    return static_cast<DWORD>(dibStride(header)) * static_cast<DWORD>(std::abs(header.biHeight));
}

}  // namespace vobx::platform

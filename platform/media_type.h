#pragma once
// AM_MEDIA_TYPE with an owned format block, and helpers for the VIDEOINFOHEADER / VIDEOINFO
// blocks of video types. Format blocks and media types handed across COM boundaries are task
// memory, as the platform requires.

#include <windows.h>

#include <dshow.h>

namespace vobx::platform {

// Frees the format block and the object reference of a media type (not the structure itself).
void freeMediaType(AM_MEDIA_TYPE& type);
// Frees a media type allocated in task memory together with its format block.
void deleteMediaType(AM_MEDIA_TYPE* type);
// Deep copy into dst, which holds nothing that needs freeing. E_OUTOFMEMORY leaves dst empty.
HRESULT copyMediaType(AM_MEDIA_TYPE& dst, const AM_MEDIA_TYPE& src);
// A task-memory copy for IEnumMediaTypes::Next, or nullptr.
AM_MEDIA_TYPE* createMediaType(const AM_MEDIA_TYPE& src);
// Whether full fits a partial type: GUID_NULL in partial's major type, subtype or format type
// matches anything; a partial type with a format type compares the format blocks too.
bool matchesPartialType(const AM_MEDIA_TYPE& partial, const AM_MEDIA_TYPE& full);
// Major type, subtype, format type and format block all set (what Connect may try directly).
bool isFullySpecified(const AM_MEDIA_TYPE& type);

class MediaType : public AM_MEDIA_TYPE {
  public:
    MediaType();
    // A failed copy leaves an empty type (no format block); check formatOk() where it matters.
    MediaType(const AM_MEDIA_TYPE& other);
    MediaType(const MediaType& other);
    MediaType& operator=(const MediaType& other);
    ~MediaType();

    HRESULT assign(const AM_MEDIA_TYPE& other);
    // Back to the empty type (GUID_NULL everywhere, no format block).
    void clear();
    // Same major type, subtype, format type and format bytes.
    bool operator==(const AM_MEDIA_TYPE& other) const;

    void setSubtype(const GUID& value) { subtype = value; }
    // Fixed-size samples of this many bytes.
    void setSampleSize(ULONG size);
    // Replaces the format block with size zero bytes; nullptr when out of memory.
    BYTE* allocFormat(ULONG size);
    // Replaces the format block with a copy of size bytes.
    HRESULT setFormat(const void* data, ULONG size);
};

// The VIDEOINFOHEADER of a FORMAT_VideoInfo type whose block is large enough, else nullptr.
const VIDEOINFOHEADER* videoInfoHeader(const AM_MEDIA_TYPE& type);
VIDEOINFOHEADER* videoInfoHeader(AM_MEDIA_TYPE& type);
// Bytes from one row of a DIB to the next (rows padded to 4 bytes), and the image size.
LONG dibStride(const BITMAPINFOHEADER& header);
DWORD dibImageSize(const BITMAPINFOHEADER& header);

}  // namespace vobx::platform

/* The application interface of the "Bayer To RGB" filter in Vobx.ax: class and interface
 * identities, the raw input subtypes, the control and capability interfaces, the per-frame
 * callback, and the frame descriptor and colour block of ConvertFrame.
 *
 * Plain C or C++, MinGW-w64 or MSVC, 32-bit or 64-bit. Include it in any number of translation
 * units: the identities are defined here as selectany constants, so nothing else needs linking.
 * Every method uses the callee-cleans (__stdcall) convention and returns an HRESULT; besides the
 * usual codes the tone methods return BAYERTORGB_SELECTOR_NOT_SUPPORTED and
 * BAYERTORGB_MORE_DATA. */
#ifndef VOBX_BAYER_TO_RGB_H
#define VOBX_BAYER_TO_RGB_H

#include <windows.h>

#include <objbase.h>
#include <ocidl.h>
#include <stddef.h>

#ifdef __cplusplus
#define VOBX_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define VOBX_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

/* One definition per identity whichever units include this: selectany lets the linker keep one. */
#ifdef __cplusplus
#define VOBX_GUID_LINKAGE extern "C"
#else
#define VOBX_GUID_LINKAGE
#endif
#define VOBX_DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    VOBX_GUID_LINKAGE const GUID DECLSPEC_SELECTANY name = {              \
        l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

/* The filter and its three property pages. */
VOBX_DEFINE_GUID(CLSID_BayerToRgb, 0x8F17C387, 0xD58B, 0x4105, 0xB2, 0xDC, 0x6A, 0x2B, 0x42, 0x35,
                 0x93, 0x6D);
VOBX_DEFINE_GUID(CLSID_BayerToRgbPage1, 0xCD37E059, 0xA6BC, 0x4066, 0xA3, 0x17, 0x8A, 0xC3, 0xE7,
                 0x34, 0x97, 0xD5);
VOBX_DEFINE_GUID(CLSID_BayerToRgbPage2, 0x2EE01562, 0xC52E, 0x477C, 0xA6, 0xDF, 0xD7, 0xDE, 0xAD,
                 0xCC, 0x04, 0xB8);
VOBX_DEFINE_GUID(CLSID_BayerToRgbPage3, 0x3F4A56D5, 0x9D55, 0x4C90, 0xA5, 0x86, 0x15, 0x1A, 0xC8,
                 0xF3, 0x5E, 0x38);

/* Six identities of IBayerToRgbControl, all answering the same interface; the first is the
 * filter's class identifier. */
VOBX_DEFINE_GUID(IID_IBayerToRgbControl1, 0x8F17C387, 0xD58B, 0x4105, 0xB2, 0xDC, 0x6A, 0x2B, 0x42,
                 0x35, 0x93, 0x6D);
VOBX_DEFINE_GUID(IID_IBayerToRgbControl2, 0x4C5AE214, 0xEBD4, 0x4AE4, 0xAE, 0xF5, 0xB0, 0x74, 0x71,
                 0xD4, 0x59, 0x8E);
VOBX_DEFINE_GUID(IID_IBayerToRgbControl3, 0x4E5192BC, 0x0C6C, 0x4401, 0xB7, 0x7F, 0x79, 0x10, 0x33,
                 0x49, 0x4B, 0xA0);
VOBX_DEFINE_GUID(IID_IBayerToRgbControl4, 0x68F63A71, 0x7218, 0x4A56, 0xAB, 0x3D, 0xE9, 0x2D, 0xA1,
                 0x0B, 0x64, 0x4D);
VOBX_DEFINE_GUID(IID_IBayerToRgbControl5, 0x64C8DE64, 0x42EE, 0x43AD, 0x84, 0xA6, 0x04, 0xD2, 0xF7,
                 0x52, 0x37, 0xBF);
VOBX_DEFINE_GUID(IID_IBayerToRgbControl6, 0x87BB00A8, 0x3BAF, 0x455F, 0x9A, 0xF5, 0xBC, 0xAB, 0x4A,
                 0x6C, 0xBD, 0x35);
/* Two identities of IBayerToRgbCapabilities. */
VOBX_DEFINE_GUID(IID_IBayerToRgbCapabilities1, 0xA0D20A99, 0x6F2B, 0x4A60, 0xBE, 0x74, 0xB7, 0xE2,
                 0xB1, 0x0C, 0xC5, 0x71);
VOBX_DEFINE_GUID(IID_IBayerToRgbCapabilities2, 0xC1EEA6A4, 0xFE7B, 0x4596, 0x8F, 0x5B, 0xC9, 0xF6,
                 0x27, 0xF6, 0xB4, 0x78);

/* Raw input subtypes (major type MEDIATYPE_Video, format FORMAT_VideoInfo). biBitCount is 8, 16,
 * 16 and 12; biCompression holds the mosaic code ("RGGB", "GRBG", ... with the first character in
 * the low byte), 0 for a monochrome frame. */
VOBX_DEFINE_GUID(MEDIASUBTYPE_VobxRaw8, 0xF6E72551, 0xEEC1, 0x4018, 0x8A, 0xFB, 0x8B, 0xBD, 0x05,
                 0x35, 0x06, 0x01);
VOBX_DEFINE_GUID(MEDIASUBTYPE_VobxRaw16BigEndian, 0x53723BDE, 0x1892, 0x4EA8, 0x9F, 0xA9, 0x0F,
                 0x9B, 0x40, 0xA5, 0x41, 0xDA);
VOBX_DEFINE_GUID(MEDIASUBTYPE_VobxRaw16LittleEndian, 0x65FC077C, 0xA4BC, 0x471D, 0x89, 0x90, 0xCB,
                 0x87, 0x48, 0x7E, 0xA9, 0x9B);
VOBX_DEFINE_GUID(MEDIASUBTYPE_VobxRaw12Packed, 0x6C2C4E88, 0x5825, 0x4DA3, 0xA9, 0x23, 0x6F, 0xBF,
                 0x38, 0x40, 0x55, 0xAC);

/* Version written by GetVersion. */
#define BAYERTORGB_VERSION 0x0100002A
/* The selector every tone setter takes. */
#define BAYERTORGB_TONE_SELECTOR 15
/* Results of the tone methods beside the HRESULTs: the selector is not supported; more data
 * exists and only the length was returned. */
#define BAYERTORGB_SELECTOR_NOT_SUPPORTED ((HRESULT)50)
#define BAYERTORGB_MORE_DATA ((HRESULT)234)

/* Called on the streaming thread after each delivered frame with the context given to
 * SetFrameCallback, the start of the converted output frame, its length in bytes and 0. The
 * context and the frame address are pointer-sized (32 bits in a 32-bit process, 64 in a 64-bit
 * one); the length and the last argument are 32-bit. The result is ignored. */
typedef HRESULT(__stdcall* BayerToRgbFrameCallback)(LONG_PTR context, BYTE* frame, LONG length,
                                                    LONG reserved);

#pragma pack(push, 1)

/* Frame descriptor of ConvertFrame: the geometry and format of one raw frame. Only the named
 * fields are read. */
typedef struct BayerToRgbFrameDescriptor {
    ULONG size; /* must be sizeof(BayerToRgbFrameDescriptor), 52 */
    LONG width;
    LONG height;
    ULONG sampleFormat; /* BAYERTORGB_SAMPLES_8, _16 or _12_PACKED */
    ULONG reserved16;
    ULONG flags; /* BAYERTORGB_FRAME_* */
    ULONG reserved24[3];
    LONG interlaced; /* low byte non-zero: two fields stored one after the other */
    ULONG reserved40[3];
} BayerToRgbFrameDescriptor;
VOBX_STATIC_ASSERT(sizeof(BayerToRgbFrameDescriptor) == 52, "frame descriptor is 52 bytes");
VOBX_STATIC_ASSERT(offsetof(BayerToRgbFrameDescriptor, sampleFormat) == 12, "sample format at 12");
VOBX_STATIC_ASSERT(offsetof(BayerToRgbFrameDescriptor, flags) == 20, "flags at 20");
VOBX_STATIC_ASSERT(offsetof(BayerToRgbFrameDescriptor, interlaced) == 36, "interlaced at 36");

#define BAYERTORGB_SAMPLES_8 0
#define BAYERTORGB_SAMPLES_16 1
#define BAYERTORGB_SAMPLES_12_PACKED 12

#define BAYERTORGB_FRAME_MONOCHROME 0x01
#define BAYERTORGB_FRAME_LITTLE_ENDIAN 0x02 /* 16-bit samples, least significant byte first */
#define BAYERTORGB_FRAME_FIRST_ROW_BLUE 0x04
#define BAYERTORGB_FRAME_FIRST_PIXEL_GREEN 0x08
#define BAYERTORGB_FRAME_BOTTOM_UP 0x10

/* Colour block of ConvertFrame: the full form (size 44), or the short form (size 12) holding only
 * the method and the correction-matrix index. */
typedef struct BayerToRgbColourBlock {
    ULONG size; /* 44, or 12 for the short form */
    LONG demosaicMethod;
    LONG correctionMatrix;
    LONG flipX;
    LONG flipY;
    float hue;        /* degrees */
    float saturation; /* both U and V */
    LONG whiteColour; /* non-zero: the next three are a white colour R, G, B */
    float redOrGain;
    float greenOrWbU; /* white balance U in hundredths */
    float blueOrWbV;  /* white balance V in hundredths */
} BayerToRgbColourBlock;
#define BAYERTORGB_SHORT_COLOUR_BLOCK 12
VOBX_STATIC_ASSERT(sizeof(BayerToRgbColourBlock) == 44, "colour block is 44 bytes");
VOBX_STATIC_ASSERT(offsetof(BayerToRgbColourBlock, flipX) == BAYERTORGB_SHORT_COLOUR_BLOCK,
                   "the short form ends where the flips start");
VOBX_STATIC_ASSERT(offsetof(BayerToRgbColourBlock, hue) == 20, "hue at 20");
VOBX_STATIC_ASSERT(offsetof(BayerToRgbColourBlock, redOrGain) == 32, "colour or gain at 32");

#pragma pack(pop)

#undef INTERFACE
#define INTERFACE IBayerToRgbControl
DECLARE_INTERFACE_(IBayerToRgbControl, IUnknown) {
    STDMETHOD(QueryInterface)(THIS_ REFIID iid, void** out) PURE;
    STDMETHOD_(ULONG, AddRef)(THIS) PURE;
    STDMETHOD_(ULONG, Release)(THIS) PURE;

    STDMETHOD(GetDemosaicingMethod)(THIS_ LONG * method) PURE;
    STDMETHOD(SetDemosaicingMethod)(THIS_ LONG method) PURE;
    STDMETHOD(GetCorrectionMatrix)(THIS_ LONG * index) PURE;
    STDMETHOD(SetCorrectionMatrix)(THIS_ LONG index) PURE;
    /* Twelve signed 4.12 values: rows blue, green, red; columns blue, green, red, fourth. */
    STDMETHOD(SetCustomMatrix)(THIS_ const SHORT* matrix) PURE;
    STDMETHOD(GetVersion)(THIS_ LONG * version) PURE;
    /* depth 8, 24 or 32 forces that output depth from the next connection on and registers the
     * callback (which may be null); depth 0 clears both. */
    STDMETHOD(SetFrameCallback)
    (THIS_ BayerToRgbFrameCallback callback, LONG_PTR context, LONG depth) PURE;
    STDMETHOD(GetFlip)(THIS_ LONG * flipX, LONG * flipY) PURE;
    STDMETHOD(SetFlip)(THIS_ LONG flipX, LONG flipY) PURE;
    STDMETHOD(GetSaturation)(THIS_ double* u, double* v) PURE;
    STDMETHOD(SetSaturation)(THIS_ double u, double v) PURE;
    STDMETHOD(GetHue)(THIS_ double* degrees) PURE;
    STDMETHOD(SetHue)(THIS_ double degrees) PURE;
    STDMETHOD(GetGain)(THIS_ double* gain) PURE;
    STDMETHOD(SetGain)(THIS_ double gain) PURE;
    STDMETHOD(GetWhiteBalance)(THIS_ double* u, double* v) PURE;
    STDMETHOD(SetWhiteBalance)(THIS_ double u, double v) PURE;
    STDMETHOD(SetCameraId)(THIS_ ULONG model, ULONG serial) PURE;
    STDMETHOD(GetCustomMatrix)(THIS_ SHORT * matrix) PURE;
    STDMETHOD(GetActiveMatrix)(THIS_ SHORT * matrix) PURE;
    STDMETHOD(GetWhiteBalanceColor)(THIS_ double* red, double* green, double* blue) PURE;
    STDMETHOD(SetWhiteBalanceColor)(THIS_ double red, double green, double blue) PURE;
    STDMETHOD(OnePushWhiteBalance)(THIS_ double red, double green, double blue) PURE;
    /* descriptor and colour may be null; the output must hold height x stride bytes. */
    STDMETHOD(ConvertFrame)
    (THIS_ BYTE * output, const BYTE* input, LONG depth,
     const BayerToRgbFrameDescriptor* descriptor, const BayerToRgbColourBlock* colour) PURE;
    STDMETHOD(SetToneTable)(THIS_ const BYTE* data, ULONG length, LONG selector) PURE;
    STDMETHOD(GetToneTable)(THIS_ BYTE * data, ULONG * length, LONG selector) PURE;
    STDMETHOD(GetGamma)(THIS_ LONG * gamma, LONG selector) PURE;
    STDMETHOD(SetGamma)(THIS_ LONG gamma, LONG selector) PURE;
    STDMETHOD(GetContrast)(THIS_ LONG * contrast, LONG selector) PURE;
    STDMETHOD(SetContrast)(THIS_ LONG contrast, LONG selector) PURE;
    STDMETHOD(GetBrightness)(THIS_ LONG * brightness, LONG selector) PURE;
    STDMETHOD(SetBrightness)(THIS_ LONG brightness, LONG selector) PURE;
};
#undef INTERFACE

#define INTERFACE IBayerToRgbCapabilities
DECLARE_INTERFACE_(IBayerToRgbCapabilities, IUnknown) {
    STDMETHOD(QueryInterface)(THIS_ REFIID iid, void** out) PURE;
    STDMETHOD_(ULONG, AddRef)(THIS) PURE;
    STDMETHOD_(ULONG, Release)(THIS) PURE;

    /* camera: any COM object of the camera's capture filter (it must answer IKsPropertySet). */
    STDMETHOD(AttachCamera)(THIS_ IUnknown * camera) PURE;
    /* count in: the array's capacity; out: the full length of the list. */
    STDMETHOD(GetDemosaicingMethods)(THIS_ ULONG * count, LONG * methods) PURE;
    STDMETHOD(GetCorrectionMatrices)(THIS_ ULONG * count, LONG * indices) PURE;
    STDMETHOD(IsDemosaicingMethodSupported)(THIS_ LONG method, LONG * supported) PURE;
    STDMETHOD(GetCorrectionMatrixValues)(THIS_ ULONG index, LONG * filled, SHORT * values) PURE;
};
#undef INTERFACE

#endif /* VOBX_BAYER_TO_RGB_H */

// Media type negotiation: which raw types the input takes, which RGB types the output proposes
// and accepts, how large output buffers are, and what the agreed types leave in the filter.
// Raw input is MEDIATYPE_Video / FORMAT_VideoInfo with one of the four raw subtypes; its
// biCompression is a four-character mosaic code (or 0 for monochrome). Output is bottom-up RGB24
// or RGB32, or RGB8 with a grey palette for monochrome input.
//
// Geometry is examined only where the 32-bit sizes of negotiation and transform could not hold
// it: a width below 1, or a frame or output image beyond 2^31 - 1 bytes, is refused. Everything
// else connects, and frames the conversion refuses are skipped when they arrive.

#include "filter/bayer_to_rgb_filter.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "conversion/mosaic_codes.h"
#include "conversion/video_format.h"
#include "conversion/frame_sizes.h"
#include "platform/raw_subtypes.h"
#include "platform/trace.h"

namespace vobx::filter {
namespace {

using platform::findRawSubtype;

constexpr std::int64_t kLargest32 = std::numeric_limits<std::int32_t>::max();

std::int64_t absoluteHeight(LONG height) {
    return std::llabs(static_cast<std::int64_t>(height));
}

// A refusal with its reason on the debug channel: negotiation tries many types, and without it
// a user sees only that nothing connected.
HRESULT refuse(const wchar_t* reason) {
    platform::trace(L"type refused: %ls", reason);
    return E_INVALIDARG;
}

// A mosaic code spelt as its four characters ("MONO" for 0), for the trace.
struct CodeText {
    wchar_t text[5];
    explicit CodeText(DWORD code) {
        for (int i = 0; i < 4; ++i) {
            const auto c = static_cast<wchar_t>(code >> (8 * i) & 0xFF);
            text[i] = code == 0 ? L"MONO"[i] : c >= 0x20 && c < 0x7F ? c : L'?';
        }
        text[4] = L'\0';
    }
};

const GUID& outputSubtype(int depth) {
    return depth == 8 ? MEDIASUBTYPE_RGB8 : depth == 32 ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_RGB24;
}

}  // namespace

// The format blocks are parsed and judged by portable code (conversion/video_format); here the
// GUIDs are compared and each verdict becomes a result and its trace.
HRESULT BayerToRgbFilter::checkInputType(void*, const AM_MEDIA_TYPE& input) {
    if (input.majortype != MEDIATYPE_Video)
        return refuse(L"input: the major type is not video");
    if (input.formattype != FORMAT_VideoInfo)
        return refuse(L"input: the format block is not VIDEOINFOHEADER");
    const PixelFormatLayout* subtype = findRawSubtype(input.subtype);
    if (!subtype)
        return refuse(L"input: the subtype is none of the four raw subtypes");
    VideoFormat format;
    switch (judgeRawInput(input.pbFormat, input.cbFormat, *subtype, &format)) {
        case InputVerdict::kAccepted:
            return S_OK;
        case InputVerdict::kShortBlock:
            return refuse(L"input: the format block is missing or short");
        case InputVerdict::kBitCount:
            return refuse(L"input: biBitCount does not match the subtype");
        case InputVerdict::kUnknownCode:
            platform::trace(L"type refused: input: mosaic code \"%ls\" is unknown",
                            CodeText(format.compression).text);
            return E_INVALIDARG;
        case InputVerdict::kGeometry:
            break;
    }
    return refuse(L"input: the width is below 1 or the frame exceeds 2^31 - 1 bytes");
}

HRESULT BayerToRgbFilter::checkTransform(void* owner, const AM_MEDIA_TYPE& input,
                                         const AM_MEDIA_TYPE& output) {
    const HRESULT hr = checkInputType(owner, input);
    if (hr != S_OK)
        return hr;
    if (output.formattype != FORMAT_VideoInfo || output.majortype != MEDIATYPE_Video)
        return refuse(L"output: not video with a VIDEOINFOHEADER format block");
    const RgbSubtype subtype = output.subtype == MEDIASUBTYPE_RGB24   ? RgbSubtype::kRgb24
                               : output.subtype == MEDIASUBTYPE_RGB32 ? RgbSubtype::kRgb32
                               : output.subtype == MEDIASUBTYPE_RGB8  ? RgbSubtype::kRgb8
                                                                      : RgbSubtype::kOther;
    BayerToRgbFilter& filter = self(owner);
    int forced = 0;
    {
        std::lock_guard lock(filter.state_.lock);
        forced = filter.forcedOutputDepth_;
    }
    // checkInputType accepted the block, so it parses.
    const VideoFormat in = *parseVideoFormat(input.pbFormat, input.cbFormat);
    const OutputJudgement j = judgeRgbOutput(in, subtype, output.pbFormat, output.cbFormat, forced);
    switch (j.verdict) {
        case OutputVerdict::kAccepted:
            return S_OK;
        case OutputVerdict::kSubtype:
            return refuse(L"output: the subtype is not RGB24, RGB32 or (monochrome input) RGB8");
        case OutputVerdict::kShortBlock:
            return refuse(L"output: the format block is missing or short");
        case OutputVerdict::kGeometry:
            platform::trace(
                L"type refused: output: %ld x %ld is not the bottom-up %ld x %ld of the "
                L"input",
                static_cast<long>(j.format.width), static_cast<long>(j.format.height),
                static_cast<long>(in.width), static_cast<long>(absoluteHeight(in.height)));
            return E_INVALIDARG;
        case OutputVerdict::kBitCount:
            return refuse(L"output: biBitCount does not match the subtype");
        case OutputVerdict::kForcedDepth:
            platform::trace(L"type refused: output: %d bits, the application forced %d", j.depth,
                            forced);
            return E_INVALIDARG;
        case OutputVerdict::kCompressed:
            break;
    }
    return refuse(L"output: biCompression is not BI_RGB");
}

HRESULT BayerToRgbFilter::getMediaType(void* owner, int position, platform::MediaType& output) {
    BayerToRgbFilter& filter = self(owner);
    if (!filter.base_.isInputConnected())
        return E_UNEXPECTED;
    if (position < 0)
        return E_INVALIDARG;
    int depths[3] = {};
    int count = 0;
    std::int32_t pixelFormat = 0;
    {
        std::lock_guard lock(filter.state_.lock);
        const bool monochrome = filter.state_.format.monochrome != 0;
        const bool desktop32 = filter.displayDepth_ == 32;
        pixelFormat = filter.state_.format.pixelFormat;
        const auto offer = [&](std::initializer_list<int> list) {
            for (int depth : list)
                depths[count++] = depth;
        };
        switch (filter.forcedOutputDepth_) {
            case 0:
                if (monochrome)
                    offer(desktop32 ? std::initializer_list<int>{8, 32, 24}
                                    : std::initializer_list<int>{8, 24, 32});
                else
                    offer(desktop32 ? std::initializer_list<int>{32, 24}
                                    : std::initializer_list<int>{24, 32});
                break;
            case 8:
                if (monochrome)
                    offer({8});
                break;
            case 24:
                offer({24});
                break;
            case 32:
                offer({32});
                break;
        }
    }
    if (position >= count)
        return VFW_S_NO_MORE_ITEMS;
    const int depth = depths[position];

    const platform::MediaType& input = filter.base_.inputType();
    VIDEOINFOHEADER header;
    std::memcpy(&header, input.pbFormat, kVideoInfoHeaderBytes);
    HRESULT hr = output.assign(input);
    if (FAILED(hr))
        return hr;
    BITMAPINFOHEADER& bitmap = header.bmiHeader;
    const std::int64_t height = absoluteHeight(bitmap.biHeight);
    const auto image = static_cast<ULONG>(imageBytes(bitmap.biWidth, height, depth));
    output.setSubtype(outputSubtype(depth));
    output.setSampleSize(image);
    bitmap.biSizeImage = image;
    bitmap.biBitCount = static_cast<WORD>(depth);
    bitmap.biCompression = BI_RGB;
    bitmap.biClrUsed = 0;
    bitmap.biHeight = static_cast<LONG>(height);
    // The bit rate follows the bytes per pixel, in unsigned 32-bit arithmetic.
    std::uint32_t bitRate = header.dwBitRate;
    if (depth == 32)
        bitRate *= 4;
    else if (depth == 24)
        bitRate *= 3;
    header.dwBitRate = samplesIn(bitRate, pixelFormat);

    BYTE* block = output.allocFormat(depth == 8 ? kVideoInfoBytes : kVideoInfoHeaderBytes);
    if (!block)
        return E_OUTOFMEMORY;
    std::memcpy(block, &header, kVideoInfoHeaderBytes);
    if (depth == 8) {
        auto* palette = reinterpret_cast<RGBQUAD*>(block + kVideoInfoHeaderBytes);
        for (int i = 0; i < 256; ++i) {
            const BYTE grey = static_cast<BYTE>(i);
            palette[i] = {grey, grey, grey, 0};
        }
    }
    return S_OK;
}

HRESULT BayerToRgbFilter::decideBufferSize(void* owner, IMemAllocator* allocator,
                                           ALLOCATOR_PROPERTIES* request) {
    BayerToRgbFilter& filter = self(owner);
    if (!filter.base_.isInputConnected())
        return E_UNEXPECTED;
    const platform::MediaType& input = filter.base_.inputType();
    std::int64_t size = input.bFixedSizeSamples ? static_cast<std::int64_t>(input.lSampleSize) : 0;
    std::int64_t image = 0;
    {
        std::lock_guard lock(filter.state_.lock);
        size *= filter.outputGrey_ ? 1 : filter.outputRgb32_ ? 4 : 3;
        size = samplesIn(size, filter.state_.format.pixelFormat);
        image = imageBytes(filter.state_.format.width, filter.state_.format.height,
                           filter.outputDepth());
    }
    // A size the 32-bit request cannot carry falls back to the image, like one below it.
    if (size < image || size > kLargest32)
        size = image;
    request->cBuffers = 1;
    request->cbBuffer = static_cast<long>(size);
    ALLOCATOR_PROPERTIES actual = {};
    const HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cBuffers < request->cBuffers || actual.cbBuffer < request->cbBuffer ? E_FAIL
                                                                                      : S_OK;
}

HRESULT BayerToRgbFilter::setMediaType(void* owner, PIN_DIRECTION direction,
                                       const AM_MEDIA_TYPE& type) {
    BayerToRgbFilter& filter = self(owner);
    const BITMAPINFOHEADER& header =
        reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
    std::lock_guard lock(filter.state_.lock);
    if (direction == PINDIR_OUTPUT) {
        if (header.biBitCount == 8) {
            std::memcpy(filter.outputFormat_.data(), type.pbFormat, kVideoInfoBytes);
            filter.outputGrey_ = 1;
        } else {
            std::memcpy(filter.outputFormat_.data(), type.pbFormat, kVideoInfoHeaderBytes);
            filter.outputGrey_ = 0;
            filter.outputRgb32_ = header.biBitCount == 32;
        }
        platform::trace(L"output type set: RGB%d, %ld x %ld", header.biBitCount, header.biWidth,
                        header.biHeight);
        return S_OK;
    }
    RawFrameFormat& format = filter.state_.format;
    format.pixelFormat = findRawSubtype(type.subtype)->pixelFormat;
    format.height = static_cast<std::int32_t>(absoluteHeight(header.biHeight));
    format.bottomUp = header.biHeight >= 0;
    format.width = header.biWidth;
    // The monochrome codes keep the Bayer phase and the complementary flag of the previous input
    // type.
    const MosaicCode& code = *findMosaicValue(header.biCompression);
    if (!code.monochrome) {
        format.firstRowBlue = code.firstRowBlue;
        format.firstPixelGreen = code.firstPixelGreen;
        format.complementaryMosaic = code.complementaryMosaic;
    }
    format.interlaced = code.interlaced;
    format.monochrome = code.monochrome;
    platform::trace(
        L"input type set: %ld x %ld %ls, pixel format %d, mosaic \"%ls\" (monochrome "
        L"%d, interlaced %d)",
        header.biWidth, header.biHeight, format.bottomUp ? L"bottom-up" : L"top-down",
        format.pixelFormat, CodeText(header.biCompression).text, format.monochrome,
        format.interlaced);
    return S_OK;
}

}  // namespace vobx::filter

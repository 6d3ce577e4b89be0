// The per-sample hook: checks that the raw frame is complete and the output buffer holds the
// image, converts straight from the input sample's buffer into the output sample's, copies the
// sample properties, announces a new output type when the input sample carries one, sets the
// output length and calls the application's frame callback.
//
// A frame is skipped (S_FALSE, nothing delivered) when the input is shorter than one frame, when
// the output buffer is smaller than the image (both judged by judgeSample), and when the conversion
// has no kernel for the combination (an unset method, a geometry the method refuses): a delivered
// frame always holds this frame's pixels. The debug channel names the reason of every skip.
//
// The frame format and the output members change only in the connection hooks, which run while
// the filter is stopped, so this hook reads them without the settings lock; the stream conversion
// takes it (ProtectedSettings::convertStream), as it reads the settings that setters change at
// any time. The sample calls are made outside it.

#include <cstdint>
#include <exception>

#include "conversion/video_format.h"
#include "filter/bayer_to_rgb_filter.h"
#include "platform/media_type.h"
#include "platform/trace.h"

namespace vobx::filter {
namespace {

// A flag query's answer passed on: S_OK sets the flag, S_FALSE clears it, anything else fails.
template <class Set>
bool passFlag(HRESULT answer, Set set) {
    if (answer != S_OK && answer != S_FALSE)
        return false;
    set(answer == S_OK);
    return true;
}

}  // namespace

HRESULT BayerToRgbFilter::transform(void* owner, IMediaSample* input, IMediaSample* output) {
    BayerToRgbFilter& filter = self(owner);
    try {
        const RawFrameFormat& format = filter.state_.format;
        const int depth = filter.outputDepth();
        const long inputLength = input->GetActualDataLength();
        const long bufferSize = output->GetSize();
        const SampleJudgement lengths = judgeSample(format, depth, inputLength, bufferSize);
        switch (lengths.verdict) {
            case SampleVerdict::kShortInput:
                platform::trace(L"frame skipped: the input sample holds %ld bytes, a frame %ld",
                                inputLength, static_cast<long>(lengths.frameBytes));
                return S_FALSE;
            case SampleVerdict::kSmallOutput:
                platform::trace(
                    L"frame skipped: the output buffer holds %ld bytes, the %d-bit image %ld",
                    bufferSize, depth, static_cast<long>(lengths.imageBytes));
                return S_FALSE;
            case SampleVerdict::kAccepted:
                break;
        }
        BYTE* from = nullptr;
        BYTE* to = nullptr;
        if (FAILED(input->GetPointer(&from)) || FAILED(output->GetPointer(&to)))
            return E_UNEXPECTED;
        if (!filter.state_.convertStream(to, from, depth)) {
            if (platform::traceEnabled()) {
                std::int32_t method = 0;
                {
                    std::lock_guard lock(filter.state_.lock);
                    method = filter.state_.settings.demosaicMethod;
                }
                platform::trace(
                    L"frame skipped: no conversion of %ld x %ld pixel format %d "
                    L"(monochrome %d, interlaced %d) to %d bits with method %d",
                    static_cast<long>(format.width), static_cast<long>(format.height),
                    format.pixelFormat, format.monochrome, format.interlaced, depth, method);
            }
            return S_FALSE;
        }

        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        if (input->GetTime(&start, &stop) == S_OK)
            output->SetTime(&start, &stop);
        if (input->GetMediaTime(&start, &stop) == S_OK)
            output->SetMediaTime(&start, &stop);
        if (!passFlag(input->IsSyncPoint(), [&](BOOL on) { output->SetSyncPoint(on); }))
            return E_UNEXPECTED;

        AM_MEDIA_TYPE* announced = nullptr;
        if (input->GetMediaType(&announced) == S_OK && announced) {
            // The announced type with the output subtype and sample size, over the format block
            // agreed at connection; the sample keeps its own copy.
            AM_MEDIA_TYPE type = *announced;
            if (filter.outputGrey_) {
                type.subtype = MEDIASUBTYPE_RGB8;
                type.cbFormat = kVideoInfoBytes;
            } else {
                type.subtype = filter.outputRgb32_ ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_RGB24;
                type.cbFormat = kVideoInfoHeaderBytes;
            }
            type.lSampleSize =
                announcedSampleSize(announced->lSampleSize, depth, format.pixelFormat);
            type.pbFormat = filter.outputFormat_.data();
            output->SetMediaType(&type);
            platform::deleteMediaType(announced);
        }

        if (!passFlag(input->IsPreroll(), [&](BOOL on) { output->SetPreroll(on); }))
            return E_UNEXPECTED;
        if (!passFlag(input->IsDiscontinuity(), [&](BOOL on) { output->SetDiscontinuity(on); }))
            return E_UNEXPECTED;

        const long delivered = static_cast<long>(lengths.delivered);
        output->SetActualDataLength(delivered);

        std::lock_guard lock(filter.callbackLock_);
        if (filter.frameCallback_)
            filter.frameCallback_(filter.frameCallbackContext_, to, delivered, 0);
        return S_OK;
    } catch (const std::exception& error) {
        platform::traceException(__func__, error.what(), E_UNEXPECTED);
        return E_UNEXPECTED;
    } catch (...) {
        platform::traceException(__func__, nullptr, E_UNEXPECTED);
        return E_UNEXPECTED;
    }
}

}  // namespace vobx::filter

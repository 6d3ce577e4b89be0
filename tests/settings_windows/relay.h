/*
 * Wraps a platform::TransformFilter in a heap object whose static hooks supply the filter's
 * decisions. create() hands out only a COM interface, so the Relay lives until the Destroy hook
 * deletes it. Input is accepted when it is video with a VIDEOINFOHEADER, that same type is offered
 * as the single output type, and each sample is then copied across. The hooks get the Relay back
 * through the owner pointer given to the filter.
 */
#pragma once
// A transform of the test's own on the platform base that passes raw video through unchanged,
// type and bytes, so chains of transforms can stand between the test camera and the filter.

#include <windows.h>

#include <dshow.h>

#include <algorithm>
#include <cstring>

#include "platform/media_type.h"
#include "platform/transform_filter.h"

namespace vobx::test {

class Relay {
  public:
    // A new relay's IBaseFilter with one reference, or nullptr.
    static IBaseFilter* create() {
        // The nothrow form turns an allocation failure into a nullptr return instead of an
        // exception.
        auto* relay = new (std::nothrow) Relay;
        if (!relay)
            return nullptr;
        IBaseFilter* filter = nullptr;
        IUnknown* inner = relay->filter_.inner();
        inner->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
        // Drops the reference used for the query, leaving the caller with the one QueryInterface
        // added.
        inner->Release();
        return filter;
    }

  private:
    Relay() : filter_(nullptr, GUID_NULL, kHooks, this) {}
    static Relay& self(void* owner) { return *static_cast<Relay*>(owner); }

    static HRESULT checkInputType(void*, const AM_MEDIA_TYPE& input) {
        return input.majortype == MEDIATYPE_Video && platform::videoInfoHeader(input)
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    static HRESULT checkTransform(void* owner, const AM_MEDIA_TYPE& input,
                                  const AM_MEDIA_TYPE& output) {
        // The output must equal the input type as a whole, since transform() copies bytes without
        // converting them.
        return platform::MediaType(input) == output && checkInputType(owner, input) == S_OK
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    static HRESULT getMediaType(void* owner, int position, platform::MediaType& output) {
        if (position != 0)
            return VFW_S_NO_MORE_ITEMS;
        return output.assign(self(owner).filter_.inputType());
    }
    static HRESULT decideBufferSize(void* owner, IMemAllocator* allocator,
                                    ALLOCATOR_PROPERTIES* request) {
        // checkInputType() refuses types without this header, so a connected input has one to read
        // here.
        const VIDEOINFOHEADER* info = platform::videoInfoHeader(self(owner).filter_.inputType());
        // Keeps a larger buffer count already in the request and raises zero to one.
        request->cBuffers = std::max(request->cBuffers, 1L);
        request->cbBuffer = static_cast<long>(info->bmiHeader.biSizeImage);
        ALLOCATOR_PROPERTIES actual = {};
        return allocator->SetProperties(request, &actual);
    }
    static HRESULT transform(void*, IMediaSample* input, IMediaSample* output) {
        BYTE* from = nullptr;
        BYTE* to = nullptr;
        input->GetPointer(&from);
        output->GetPointer(&to);
        // The shorter length bounds the copy: 1000 bytes of data into an 800-byte buffer copies
        // 800 and reports 800.
        const long length = std::min(input->GetActualDataLength(), output->GetSize());
        std::memcpy(to, from, length);
        return output->SetActualDataLength(length);
    }
    static void destroy(void* owner) { delete &self(owner); }

    static constexpr platform::TransformHooks kHooks = {
        .CheckInputType = checkInputType,
        .CheckTransform = checkTransform,
        .GetMediaType = getMediaType,
        .DecideBufferSize = decideBufferSize,
        .Transform = transform,
        .SetMediaType = nullptr,
        .CompleteConnect = nullptr,
        .BreakConnect = nullptr,
        .QueryInterface = nullptr,
        .Destroy = destroy,
    };

    platform::TransformFilter filter_;
};

}  // namespace vobx::test

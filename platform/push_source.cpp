/*
 * Plays stored raw video frames through a single output pin, on a streaming thread that runs while
 * the pin is active. setFrames checks the format and frames and builds the one media type the pin
 * offers, so it has to succeed before a connection can be made. Activating the pin starts a thread
 * at startFrame_, which copies frames into delivery buffers, stamps them and ends with an
 * end-of-stream. Seeking changes startFrame_ and, if a thread exists, flushes downstream, joins it
 * and starts another. The thread reads the source's fields without a lock, which works because
 * setFrames refuses to change them while the pin is connected.
 */
#include "platform/push_source.h"

#include <dshow.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <system_error>

#include "platform/raw_subtypes.h"

namespace vobx::platform {

namespace {
// Buffers in flight between the source and the next filter.
constexpr long kBufferCount = 3;
// The current position is left out of the set because GetCurrentPosition answers E_NOTIMPL; the
// two have to agree.
constexpr DWORD kSeekingCapabilities =
    AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration | AM_SEEKING_CanGetStopPos;
}  // namespace

// The 0 for an unknown subtype carries through rawFrameBytes as a frame of 0 bytes, which
// setFrames rejects.
WORD rawBitCount(const GUID& subtype) {
    const PixelFormatLayout* layout = findRawSubtype(subtype);
    return layout ? static_cast<WORD>(layout->bitsPerSample) : 0;
}

// Multiplying before dividing matters for 12-bit samples, as 12 / 8 alone would truncate to 1. For
// example, 640 x -480 at 12 bits is 307200 samples and 460800 bytes.
DWORD rawFrameBytes(const RawVideoFormat& format) {
    const DWORD samples = static_cast<DWORD>(format.width) * std::abs(format.height);
    return samples * rawBitCount(format.subtype) / 8;
}

PushSource::PushSource(const RawVideoFormat& format) : PushSource(format, nullptr, GUID_NULL) {}

// output_ is declared before format_, so the pin is constructed first and its constructor must not
// read the source's format. Until setFrames succeeds, frameBytes_ is 0 and the frame count is 0.
PushSource::PushSource(const RawVideoFormat& format, IUnknown* outer, const CLSID& clsid)
    : BaseFilter(outer, clsid), output_(*this), format_(format) {}

PushSource* PushSource::create(const RawVideoFormat& format, std::vector<uint8_t> frames) {
    auto* source = new (std::nothrow) PushSource(format);
    if (!source)
        return nullptr;
    // A rejected source is disposed of through its reference count, which ends in destroy; a good
    // one is handed to the caller, who has to release it.
    if (FAILED(source->setFrames(format, std::move(frames)))) {
        source->Release();
        return nullptr;
    }
    return source;
}

PushSource* PushSource::createFromFile(const RawVideoFormat& format, const wchar_t* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return nullptr;
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> frames((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
    return create(format, std::move(frames));
}

HRESULT PushSource::setFrames(const RawVideoFormat& format, std::vector<uint8_t> frames) {
    std::lock_guard lock(filterLock());
    if (output_.isConnected())
        return VFW_E_ALREADY_CONNECTED;
    const DWORD bytes = rawFrameBytes(format);
    // These checks come before the first assignment, so a rejected call leaves the previous format
    // and frames in place. The frame duration must be positive because it is a divisor in
    // buildMediaType and SetPositions.
    if (bytes == 0 || frames.size() < bytes || format.frameDuration <= 0)
        return E_INVALIDARG;
    format_ = format;
    // play takes frame numbers modulo syncInterval, so 0 would divide by zero; a repeat below 1
    // would leave nothing to play.
    format_.syncInterval = std::max(1, format.syncInterval);
    format_.repeat = std::max(1, format.repeat);
    frameBytes_ = bytes;
    frames_ = std::move(frames);
    // An earlier seek position could lie beyond the end of the new frames.
    startFrame_ = 0;
    buildMediaType();
    // A missing format block is how buildMediaType reports that memory ran out.
    return type_.pbFormat ? S_OK : E_OUTOFMEMORY;
}

void PushSource::buildMediaType() {
    type_.clear();
    type_.majortype = MEDIATYPE_Video;
    type_.subtype = format_.subtype;
    type_.formattype = FORMAT_VideoInfo;
    type_.setSampleSize(frameBytes_);
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type_.allocFormat(sizeof(VIDEOINFOHEADER)));
    if (!info)
        return;
    info->AvgTimePerFrame = format_.frameDuration;
    // Bits per frame times frames per second, in 64 bits because the product outgrows 32. 460800
    // bytes at a duration of 400000 (25 frames per second) give 92160000 bits per second.
    info->dwBitRate = static_cast<DWORD>(static_cast<LONGLONG>(frameBytes_) * 8 * 10000000 /
                                         format_.frameDuration);
    BITMAPINFOHEADER& header = info->bmiHeader;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = format_.width;
    header.biHeight = format_.height;
    header.biPlanes = 1;
    header.biBitCount = rawBitCount(format_.subtype);
    header.biCompression = format_.mosaic;
    header.biSizeImage = frameBytes_;
}

int PushSource::frameCount() const {
    // The integer division drops an incomplete frame at the end of the data: two and a half frames
    // with a repeat of 3 count as 6.
    return frameBytes_ ? static_cast<int>(frames_.size() / frameBytes_) * format_.repeat : 0;
}

REFERENCE_TIME PushSource::duration() const {
    return frameCount() * format_.frameDuration;
}

IPin* PushSource::outputPin() {
    return &output_;
}

BasePin* PushSource::pin(int index) {
    return index == 0 ? &output_ : nullptr;
}

PushSource::Output::Output(PushSource& source)
    : OutputPin(source, L"Output", L"Output"), source_(source) {}

HRESULT PushSource::Output::queryPinInterface(REFIID iid, void** out) {
    if (iid == IID_IMediaSeeking)
        return giveInterface(static_cast<IMediaSeeking*>(this), out);
    return OutputPin::queryPinInterface(iid, out);
}

HRESULT PushSource::Output::checkMediaType(const AM_MEDIA_TYPE& type) {
    // Only the exact type built by setFrames is accepted, so samples need no conversion.
    return source_.type_ == type ? S_OK : S_FALSE;
}

HRESULT PushSource::Output::getMediaType(int position, MediaType& type) {
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    return type.assign(source_.type_);
}

HRESULT PushSource::Output::decideBufferSize(IMemAllocator* allocator,
                                             ALLOCATOR_PROPERTIES* request) {
    // The downstream filter's wishes are raised to the minimum here, not lowered. The allocator
    // may still grant something else, hence the check of the actual size below.
    request->cBuffers = std::max(request->cBuffers, kBufferCount);
    request->cbBuffer = std::max(request->cbBuffer, static_cast<long>(source_.frameBytes_));
    ALLOCATOR_PROPERTIES actual = {};
    const HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer < static_cast<long>(source_.frameBytes_) ? E_FAIL : S_OK;
}

HRESULT PushSource::Output::active() {
    // The base goes first because the new thread asks for delivery buffers at once; if it fails,
    // no thread is started.
    HRESULT hr = OutputPin::active();
    if (SUCCEEDED(hr))
        hr = startThread();
    return hr;
}

void PushSource::Output::inactive() {
    // Decommitting wakes the thread if it waits for a buffer; a thread waiting in Receive is
    // released by the downstream filters, which the graph stops first.
    OutputPin::inactive();
    stopThread();
}

// Requires that no joinable thread is left in thread_, since assigning over one terminates the
// process. The flag is cleared before the thread exists, or the new run could see the old stop
// request and quit at once.
HRESULT PushSource::Output::startThread() {
    stopRequested_ = false;
    try {
        thread_ = std::thread(&Output::play, this, source_.startFrame_.load());
    } catch (const std::system_error&) {
        return E_FAIL;
    }
    return S_OK;
}

void PushSource::Output::stopThread() {
    stopRequested_ = true;
    // The test makes this harmless when no thread was started. After the join thread_ is no longer
    // joinable, which SetPositions reads as not streaming.
    if (thread_.joinable())
        thread_.join();
}

// The streaming thread. It takes no lock: everything it reads is fixed while the pin is active.
void PushSource::Output::play(int first) {
    const REFERENCE_TIME frameTime = source_.format_.frameDuration;
    const int count = source_.frameCount();
    // count includes the repeats, stored does not. With 2 stored frames and a repeat of 3, count
    // is 6 and frame 4 copies stored frame 0 again.
    const size_t stored = source_.frames_.size() / source_.frameBytes_;
    const int shortInterval = source_.format_.shortFrameInterval;
    // Buffers already holding the frame, for fillOnce.
    BYTE* filled[kBufferCount] = {};
    deliverNewSegment(0, (count - first) * frameTime, 1.0);
    for (int i = first; i < count; ++i) {
        if (stopRequested_)
            return;
        ComRef<IMediaSample> sample;
        if (FAILED(getDeliveryBuffer(sample.out(), nullptr, nullptr, 0)))
            return;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        long size = std::min(sample->GetSize(), static_cast<long>(source_.frameBytes_));
        // Buffers are recognised by their data address, so fillOnce relies on downstream leaving
        // the contents unchanged.
        const bool holdsFrame =
            source_.format_.fillOnce &&
            std::find(std::begin(filled), std::end(filled), data) != std::end(filled);
        if (!holdsFrame) {
            std::memcpy(
                data,
                source_.frames_.data() + (static_cast<size_t>(i) % stored) * source_.frameBytes_,
                size);
            // If the allocator hands out more than kBufferCount buffers, the extra ones find no
            // free slot and are simply written each time.
            BYTE** free = std::find(std::begin(filled), std::end(filled), nullptr);
            if (source_.format_.fillOnce && free != std::end(filled))
                *free = data;
        }
        // Only the reported length shrinks, after the full copy. An interval of 5 shortens frames
        // 4, 9, 14 and so on, counted from the start of the material and not from the seek
        // position.
        if (shortInterval > 0 && i % shortInterval == shortInterval - 1)
            --size;
        // Stream times restart at 0 with each run, while media times keep the absolute frame
        // number. After a seek to frame 50 at a duration of 400000, the first sample is stamped 0
        // to 400000 with media time 50 to 51.
        REFERENCE_TIME start = (i - first) * frameTime;
        REFERENCE_TIME stop = start + frameTime;
        sample->SetTime(&start, &stop);
        LONGLONG mediaStart = i;
        LONGLONG mediaStop = i + 1;
        sample->SetMediaTime(&mediaStart, &mediaStop);
        sample->SetSyncPoint(i % source_.format_.syncInterval == 0);
        sample->SetDiscontinuity(i == first);
        sample->SetActualDataLength(size);
        const HRESULT hr = deliver(sample.get());
        // Downstream refusing a sample (stopping, flushing, failing) ends this run.
        if (hr != S_OK)
            return;
    }
    // When first equals count, after a seek to the very end, the loop is skipped and just the
    // segment and this end-of-stream go out.
    if (!stopRequested_)
        deliverEndOfStream();
}

HRESULT STDMETHODCALLTYPE PushSource::Output::GetCapabilities(DWORD* capabilities) {
    if (!capabilities)
        return E_POINTER;
    *capabilities = kSeekingCapabilities;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PushSource::Output::CheckCapabilities(DWORD* capabilities) {
    if (!capabilities)
        return E_POINTER;
    const DWORD asked = *capabilities;
    *capabilities &= kSeekingCapabilities;
    // S_OK means everything asked for is supported, S_FALSE only a part and E_FAIL none; the
    // caller's mask is reduced to the supported part.
    if (*capabilities == asked)
        return S_OK;
    return *capabilities ? S_FALSE : E_FAIL;
}

HRESULT STDMETHODCALLTYPE PushSource::Output::IsFormatSupported(const GUID* format) {
    if (!format)
        return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE PushSource::Output::QueryPreferredFormat(GUID* format) {
    return GetTimeFormat(format);
}

HRESULT STDMETHODCALLTYPE PushSource::Output::GetTimeFormat(GUID* format) {
    if (!format)
        return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PushSource::Output::IsUsingTimeFormat(const GUID* format) {
    return IsFormatSupported(format);
}

HRESULT STDMETHODCALLTYPE PushSource::Output::SetTimeFormat(const GUID* format) {
    if (!format)
        return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE PushSource::Output::GetDuration(LONGLONG* duration) {
    if (!duration)
        return E_POINTER;
    *duration = source_.duration();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PushSource::Output::GetStopPosition(LONGLONG* stop) {
    return GetDuration(stop);
}

// The renderers know where the stream is; the source only knows where it started.
HRESULT STDMETHODCALLTYPE PushSource::Output::GetCurrentPosition(LONGLONG*) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE PushSource::Output::ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG,
                                                                const GUID*) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE PushSource::Output::SetPositions(LONGLONG* current, DWORD currentFlags,
                                                           LONGLONG*, DWORD stopFlags) {
    // The stop position is always the end of the frames.
    if ((stopFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_NoPositioning)
        return E_NOTIMPL;
    const DWORD positioning = currentFlags & AM_SEEKING_PositioningBitsMask;
    // Tested before the null check, so a caller that moves nothing may pass a null position.
    if (positioning == AM_SEEKING_NoPositioning)
        return S_OK;
    if (positioning != AM_SEEKING_AbsolutePositioning)
        return E_NOTIMPL;
    if (!current)
        return E_POINTER;
    // Held to the end so that a stop or setFrames under the same lock cannot come between ending
    // the old thread and starting the new one. Joining under it cannot deadlock on play, which
    // takes no lock.
    std::lock_guard lock(source_.filterLock());
    if (*current < 0 || *current > source_.duration())
        return E_INVALIDARG;
    // Rounds down to the frame being shown at that time: 1000000 at a duration of 400000 is frame
    // 2. The duration itself is allowed and yields the frame count.
    const int frame = static_cast<int>(*current / source_.format_.frameDuration);
    // Without a thread the position is only stored for the next start. A thread that has already
    // played to the end stays joinable until joined, so a seek after end-of-stream takes the
    // flushing path below and plays again.
    if (!thread_.joinable()) {
        source_.startFrame_ = frame;
        return S_OK;
    }
    // Flush first: that releases the thread wherever it waits downstream.
    deliverBeginFlush();
    stopThread();
    // The flush ends only after the join, so no sample of the old run can follow it downstream.
    deliverEndFlush();
    source_.startFrame_ = frame;
    return startThread();
}

HRESULT STDMETHODCALLTYPE PushSource::Output::GetPositions(LONGLONG* current, LONGLONG* stop) {
    // This is where the current or next run starts, not how far it has played. Either pointer may
    // be null.
    if (current)
        *current = source_.startFrame_ * source_.format_.frameDuration;
    if (stop)
        *stop = source_.duration();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PushSource::Output::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
    if (earliest)
        *earliest = 0;
    return latest ? GetDuration(latest) : S_OK;
}

HRESULT STDMETHODCALLTYPE PushSource::Output::SetRate(double rate) {
    // Matches the fixed rate of 1.0 that play announces with its segment.
    return rate == 1.0 ? S_OK : E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE PushSource::Output::GetRate(double* rate) {
    if (!rate)
        return E_POINTER;
    *rate = 1.0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PushSource::Output::GetPreroll(LONGLONG* preroll) {
    if (!preroll)
        return E_POINTER;
    *preroll = 0;
    return S_OK;
}

}  // namespace vobx::platform

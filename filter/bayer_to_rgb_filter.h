#pragma once
// The "Bayer To RGB" filter object: a transform filter on the platform base that turns raw sensor
// frames into RGB24, RGB32 or grey RGB8 images. It owns the frame format agreed at connection,
// the conversion settings with their tone storage and correction matrices, the output members,
// the frame callback and the camera link state; each concern lives in its own unit:
//   media_types.cpp  the five negotiation hooks
//   transform.cpp    the per-sample hook
//   control.cpp      IBayerToRgbControl
//   capabilities.cpp IBayerToRgbCapabilities and ISpecifyPropertyPages
//   convert_frame.cpp  the per-call conversion of IBayerToRgbControl
//   bayer_to_rgb_filter.cpp  construction, connection hooks, identity
//
// Locks. The platform's filter lock guards connections and state changes; its streaming lock is
// held around each Transform. On top of those the filter has two locks of its own:
// - state_.lock, the settings lock, guards everything a conversion reads or a setter writes:
//   what state_ holds (the frame format, the settings with their tone storage, the correction
//   matrix table, the camera state, the parallel converter), the output members,
//   forcedOutputDepth_ and cameraLink_. Transform holds it across the conversion, so a conversion
//   never sees a half-written setting or a table being rebuilt; every writer (setters on
//   application threads, the media and connection hooks on the graph thread) takes it. It is the
//   innermost lock: nothing that takes another lock, calls another COM object, the camera driver
//   or the registry runs while it is held. Camera and registry work runs outside it on a
//   snapshot, so the streaming thread never waits on a driver; a setter waits at most for one
//   frame's conversion.
// - callbackLock_ guards frameCallback_ and frameCallbackContext_. Transform holds it while it
//   calls the application's callback, so once SetFrameCallback returns the previous callback is
//   never called again. It is recursive so that a callback may call SetFrameCallback on the
//   streaming thread. Order: callbackLock_ before the settings lock, never the reverse.
// Transform allocates nothing: the locks are plain mutexes and a format change is announced from
// a media type built on the stack around outputFormat_.
//
// Large frames. When the input connects with a frame of at least ParallelConverter::kMinPixels
// pixels, the filter starts a parallel converter with as many workers as the machine has cores,
// at most 8 (the streaming thread is one of them), and Transform converts through it: the same
// bytes as ConvertRawFrame, each pass of the kernel shared by as many of the workers as the
// frame's size calls for. The workers stop when
// the input disconnects and when the filter is destroyed. The converter is guarded by the
// settings lock like the settings it converts with; Transform holds the lock across the whole
// conversion, so a setter still waits at most for one frame; the converter's own lock and
// barriers, taken inside it, take no other lock. When the workers cannot be started the filter
// converts on the streaming thread alone.

#include <windows.h>

#include <dshow.h>
#include <vobx/bayer_to_rgb.h>
#include <vobx/colour.h>
#include <vobx/parallel.h>
#include <vobx/records.h>
#include <vobx/tone.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/transform_filter.h"
#include "settings/camera_payloads.h"
#include "settings/protected_settings.h"

namespace vobx::filter {

// Bytes of the output format block: a VIDEOINFOHEADER for RGB24 and RGB32, a whole VIDEOINFO
// (header, 256 palette entries, 16 bytes of masks) for RGB8.
inline constexpr ULONG kVideoInfoHeaderBytes = 88;
inline constexpr ULONG kVideoInfoBytes = 1128;

// Bits per pixel of the primary display's current mode, 0 when the query fails.
int queryDisplayDepth();

class BayerToRgbFilter {
  public:
    using DisplayDepthQuery = int (*)();

    // The template's creation function: the new object's inner unknown with one reference, or
    // nullptr with E_OUTOFMEMORY.
    static IUnknown* create(IUnknown* outer, HRESULT* result);
    // The same with the display depth read by another query (tests of the other desktop rows)
    // and, for measurements, another number of workers for large frames (1: none).
    static IUnknown* create(IUnknown* outer, HRESULT* result, DisplayDepthQuery displayDepth,
                            int workers = defaultThreadCount());

    IUnknown* inner() { return base_.inner(); }

  private:
    // IBayerToRgbControl on the filter; its IUnknown is the filter's controlling unknown.
    class Control final : public platform::DelegatingInterface<IBayerToRgbControl> {
      public:
        explicit Control(BayerToRgbFilter& owner)
            : DelegatingInterface(owner.base_), owner_(owner) {}

        HRESULT STDMETHODCALLTYPE GetDemosaicingMethod(LONG* method) override;
        HRESULT STDMETHODCALLTYPE SetDemosaicingMethod(LONG method) override;
        HRESULT STDMETHODCALLTYPE GetCorrectionMatrix(LONG* index) override;
        HRESULT STDMETHODCALLTYPE SetCorrectionMatrix(LONG index) override;
        HRESULT STDMETHODCALLTYPE SetCustomMatrix(const SHORT* matrix) override;
        HRESULT STDMETHODCALLTYPE GetVersion(LONG* version) override;
        HRESULT STDMETHODCALLTYPE SetFrameCallback(BayerToRgbFrameCallback callback,
                                                   LONG_PTR context, LONG depth) override;
        HRESULT STDMETHODCALLTYPE GetFlip(LONG* flipX, LONG* flipY) override;
        HRESULT STDMETHODCALLTYPE SetFlip(LONG flipX, LONG flipY) override;
        HRESULT STDMETHODCALLTYPE GetSaturation(double* u, double* v) override;
        HRESULT STDMETHODCALLTYPE SetSaturation(double u, double v) override;
        HRESULT STDMETHODCALLTYPE GetHue(double* degrees) override;
        HRESULT STDMETHODCALLTYPE SetHue(double degrees) override;
        HRESULT STDMETHODCALLTYPE GetGain(double* gain) override;
        HRESULT STDMETHODCALLTYPE SetGain(double gain) override;
        HRESULT STDMETHODCALLTYPE GetWhiteBalance(double* u, double* v) override;
        HRESULT STDMETHODCALLTYPE SetWhiteBalance(double u, double v) override;
        HRESULT STDMETHODCALLTYPE SetCameraId(ULONG model, ULONG serial) override;
        HRESULT STDMETHODCALLTYPE GetCustomMatrix(SHORT* matrix) override;
        HRESULT STDMETHODCALLTYPE GetActiveMatrix(SHORT* matrix) override;
        HRESULT STDMETHODCALLTYPE GetWhiteBalanceColor(double* red, double* green,
                                                       double* blue) override;
        HRESULT STDMETHODCALLTYPE SetWhiteBalanceColor(double red, double green,
                                                       double blue) override;
        HRESULT STDMETHODCALLTYPE OnePushWhiteBalance(double red, double green,
                                                      double blue) override;
        HRESULT STDMETHODCALLTYPE ConvertFrame(BYTE* output, const BYTE* input, LONG depth,
                                               const BayerToRgbFrameDescriptor* descriptor,
                                               const BayerToRgbColourBlock* colour) override;
        HRESULT STDMETHODCALLTYPE SetToneTable(const BYTE* data, ULONG length,
                                               LONG selector) override;
        HRESULT STDMETHODCALLTYPE GetToneTable(BYTE* data, ULONG* length, LONG selector) override;
        HRESULT STDMETHODCALLTYPE GetGamma(LONG* gamma, LONG selector) override;
        HRESULT STDMETHODCALLTYPE SetGamma(LONG gamma, LONG selector) override;
        HRESULT STDMETHODCALLTYPE GetContrast(LONG* contrast, LONG selector) override;
        HRESULT STDMETHODCALLTYPE SetContrast(LONG contrast, LONG selector) override;
        HRESULT STDMETHODCALLTYPE GetBrightness(LONG* brightness, LONG selector) override;
        HRESULT STDMETHODCALLTYPE SetBrightness(LONG brightness, LONG selector) override;

      private:
        BayerToRgbFilter& owner_;
    };

    // IBayerToRgbCapabilities on the filter (capabilities.cpp).
    class Capabilities final : public platform::DelegatingInterface<IBayerToRgbCapabilities> {
      public:
        explicit Capabilities(BayerToRgbFilter& owner)
            : DelegatingInterface(owner.base_), owner_(owner) {}

        HRESULT STDMETHODCALLTYPE AttachCamera(IUnknown* camera) override;
        HRESULT STDMETHODCALLTYPE GetDemosaicingMethods(ULONG* count, LONG* methods) override;
        HRESULT STDMETHODCALLTYPE GetCorrectionMatrices(ULONG* count, LONG* indices) override;
        HRESULT STDMETHODCALLTYPE IsDemosaicingMethodSupported(LONG method,
                                                               LONG* supported) override;
        HRESULT STDMETHODCALLTYPE GetCorrectionMatrixValues(ULONG index, LONG* filled,
                                                            SHORT* values) override;

      private:
        BayerToRgbFilter& owner_;
    };

    // ISpecifyPropertyPages on the filter (capabilities.cpp).
    class Pages final : public platform::DelegatingInterface<ISpecifyPropertyPages> {
      public:
        explicit Pages(BayerToRgbFilter& owner) : DelegatingInterface(owner.base_), owner_(owner) {}

        HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override;

      private:
        BayerToRgbFilter& owner_;
    };

    BayerToRgbFilter(IUnknown* outer, DisplayDepthQuery displayDepth, int workers);
    ~BayerToRgbFilter();
    static BayerToRgbFilter& self(void* owner) { return *static_cast<BayerToRgbFilter*>(owner); }

    // Media hooks (media_types.cpp).
    static HRESULT checkInputType(void* owner, const AM_MEDIA_TYPE& input);
    static HRESULT checkTransform(void* owner, const AM_MEDIA_TYPE& input,
                                  const AM_MEDIA_TYPE& output);
    static HRESULT getMediaType(void* owner, int position, platform::MediaType& output);
    static HRESULT decideBufferSize(void* owner, IMemAllocator* allocator,
                                    ALLOCATOR_PROPERTIES* request);
    static HRESULT setMediaType(void* owner, PIN_DIRECTION direction, const AM_MEDIA_TYPE& type);
    // The per-sample hook (transform.cpp).
    static HRESULT transform(void* owner, IMediaSample* input, IMediaSample* output);
    // Connection hooks, identity and lifetime (bayer_to_rgb_filter.cpp).
    static HRESULT completeConnect(void* owner, PIN_DIRECTION direction, IPin* peer);
    static HRESULT breakConnect(void* owner, PIN_DIRECTION direction);
    static HRESULT queryInterface(void* owner, REFIID iid, void** out);
    static void destroy(void* owner);

    // The camera link (camera.cpp). These are called without the settings lock: they talk to the
    // driver and the registry outside it, on what they took under it.
    // The input connection: the source upstream of `peer`, linked when it answers the property
    // sets.
    void linkCameraOnConnect(IPin* peer);
    // The input disconnection: the record to a camera that stores settings, the link released,
    // the settings to the registry when the switch is on for the camera (then off).
    void saveCameraOnDisconnect();
    // SetCameraId: the identity from the application and the registry's settings for it.
    HRESULT setCameraId(std::uint32_t model, std::uint32_t serial);
    // AttachCamera: the held camera detached (settings reset, empty record when it stores
    // settings), then the object's camera linked. E_FAIL for no object, else the status of the
    // IKsPropertySet query.
    HRESULT attachCamera(IUnknown* object);
    // After a setter: the colour matrix to a camera that takes one (sendMatrix), the settings
    // record to one that stores settings (saveRecord).
    void updateCamera(bool sendMatrix, bool saveRecord);
    // Destruction: the settings to the registry when the identity came from the application and
    // its switch is on.
    void saveCameraAtDestruction();
    // LinkCamera with a camera whose reference the call takes over.
    void linkCamera(IKsPropertySet* camera);
    // Whether the application gave the camera identity (then connections neither load nor save).
    bool cameraIdentityFromApplication();

    // Output bits per pixel of the agreed output type: 8, 32 or 24. Settings lock held.
    int outputDepth() const { return outputGrey_ ? 8 : outputRgb32_ ? 32 : 24; }
    // A colour setter's matrix work: mark, and rebuild while a colour input is connected.
    // Settings lock held.
    void matrixChanged();
    // Starts the parallel converter for a large input frame. Settings lock held.
    void startWorkers();
    // The settings reset before another camera is attached: every setting to its initial value,
    // the tone record and 16-bit table freed; the frame format (bottomUp included) stays, as the
    // input may still be connected. Settings lock held.
    void resetSettings();
    // The 16-bit table rebuilt in place from the tone record while 16-bit input is connected.
    // Settings lock held.
    void toneChanged();
    // Whether the input is connected with 16-bit samples, which convert through the 16-bit
    // tone table. Settings lock held.
    bool sixteenBitInputConnected() const;
    // A tone setter's 16-bit table: what it is built from, taken under the settings lock when the
    // record changed (ProtectedSettings::toneSnapshot), then built and put in place
    // (ProtectedSettings::installToneTable) after the setter's camera work.
    using ToneSnapshot = settings::ProtectedSettings::ToneSnapshot;
    ToneSnapshot toneSnapshot();  // settings lock held
    // installToneTable after a setter that succeeded: S_OK, nothing thrown leaves it.
    HRESULT rebuildAfter(const ToneSnapshot& snapshot);
    // A setter of the control interface: `change` under the settings lock, then, when it gave S_OK,
    // updateCamera outside the lock. Nothing thrown leaves it (control.cpp).
    template <class Change>
    HRESULT changeSettings(bool sendMatrix, bool saveRecord, Change change);
    // The tone parameter getters and setters of the control interface, under the settings lock.
    using ToneGetter = std::int32_t (*)(const ConversionSettings&, std::int32_t*);
    using ToneSetter = std::int32_t (*)(ConversionSettings&, ToneStore&, std::int32_t,
                                        std::int32_t);
    HRESULT toneParameter(LONG* out, ToneGetter get);
    HRESULT setToneParameter(LONG value, LONG selector, ToneSetter set);

    static constexpr platform::TransformHooks kHooks = {
        .CheckInputType = checkInputType,
        .CheckTransform = checkTransform,
        .GetMediaType = getMediaType,
        .DecideBufferSize = decideBufferSize,
        .Transform = transform,
        .SetMediaType = setMediaType,
        .CompleteConnect = completeConnect,
        .BreakConnect = breakConnect,
        .QueryInterface = queryInterface,
        .Destroy = destroy,
    };

    platform::TransformFilter base_;
    Control control_;
    Capabilities capabilities_;
    Pages pages_;

    settings::ProtectedSettings state_;
    // The agreed output: grey RGB8, else RGB32 or RGB24, and a copy of its format block.
    std::int32_t outputGrey_ = 0;
    std::int32_t outputRgb32_ = 0;
    std::array<BYTE, kVideoInfoBytes> outputFormat_{};
    // 0: free choice; 8, 24 or 32: the only output depth offered and accepted.
    std::int32_t forcedOutputDepth_ = 0;
    // Bits per pixel of the display mode at construction; 0 when the query failed.
    const std::int32_t displayDepth_;
    // Workers of the parallel converter for large frames.
    const int workers_;

    // The camera found or attached, filled by the camera link; its state is in state_.camera.
    IKsPropertySet* cameraLink_ = nullptr;

    std::recursive_mutex callbackLock_;
    BayerToRgbFrameCallback frameCallback_ = nullptr;
    LONG_PTR frameCallbackContext_ = 0;
};

}  // namespace vobx::filter

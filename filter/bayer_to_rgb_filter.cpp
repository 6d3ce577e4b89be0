// Construction with the initial state of every member, the connection hooks of the input pin and
// the filter's identity: the six control identities answer IBayerToRgbControl, the two capability
// identities IBayerToRgbCapabilities, then ISpecifyPropertyPages; everything else goes to the
// platform's transform filter.

#include "filter/bayer_to_rgb_filter.h"

#include <exception>
#include <new>
#include <system_error>

#include "conversion/pixel_format.h"
#include "platform/trace.h"
#include "settings/registry_store.h"

namespace vobx::filter {

int queryDisplayDepth() {
    DEVMODEW mode = {};
    // EnumDisplaySettingsW requires dmSize to be set before the call, as the size of the structure
    // it may fill.
    mode.dmSize = sizeof(mode);
    if (!EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode))
        return 0;
    return static_cast<int>(mode.dmBitsPerPel);
}

IUnknown* BayerToRgbFilter::create(IUnknown* outer, HRESULT* result) {
    return create(outer, result, queryDisplayDepth);
}

// Nothing thrown leaves this function: whatever the constructor throws, including a failure that
// has nothing to do with memory, ends as nullptr with E_OUTOFMEMORY. *result is written on both
// paths, so it must point to storage.
IUnknown* BayerToRgbFilter::create(IUnknown* outer, HRESULT* result, DisplayDepthQuery displayDepth,
                                   int workers) {
    try {
        auto* filter = new BayerToRgbFilter(outer, displayDepth, workers);
        *result = S_OK;
        return filter->inner();
    } catch (...) {
        platform::traceException(__func__, "creating the filter failed", E_OUTOFMEMORY);
        *result = E_OUTOFMEMORY;
        return nullptr;
    }
}

// base_ has to stay declared ahead of control_, capabilities_ and pages_, because their
// constructors read owner.base_. The display depth is asked for once here, so a later change of
// display mode does not reach this filter.
BayerToRgbFilter::BayerToRgbFilter(IUnknown* outer, DisplayDepthQuery displayDepth, int workers)
    : base_(outer, CLSID_BayerToRgb, kHooks, this),
      control_(*this),
      capabilities_(*this),
      pages_(*this),
      displayDepth_(displayDepth()),
      workers_(workers) {
    // The registry's process-wide default is read by the first filter of the process only.
    static std::once_flag useRegistryRead;
    // Filters constructed at the same time wait here until the read is done. If the read throws,
    // the flag stays unset and the next filter tries again.
    std::call_once(useRegistryRead, settings::ReadUseRegistryDefault);
}

BayerToRgbFilter::~BayerToRgbFilter() {
    // This runs in the destructor body, while state_ is still whole; the save reads the settings
    // and the camera identity from it.
    saveCameraAtDestruction();
    // cameraLink_ is a raw pointer that owns a reference, so it is released by hand. After an
    // input disconnection it is already null.
    if (cameraLink_)
        cameraLink_->Release();
}

void BayerToRgbFilter::destroy(void* owner) {
    // owner is the pointer the constructor passed to base_ along with the hooks.
    delete &self(owner);
}

HRESULT BayerToRgbFilter::queryInterface(void* owner, REFIID iid, void** out) {
    BayerToRgbFilter& filter = self(owner);
    // One object answers all six identities. The cast to the interface comes first, so that the
    // pointer handed out is the interface's and not that of the Control object.
    for (const IID* control :
         {&IID_IBayerToRgbControl1, &IID_IBayerToRgbControl2, &IID_IBayerToRgbControl3,
          &IID_IBayerToRgbControl4, &IID_IBayerToRgbControl5, &IID_IBayerToRgbControl6}) {
        if (iid == *control)
            return platform::giveInterface(static_cast<IBayerToRgbControl*>(&filter.control_), out);
    }
    for (const IID* capabilities : {&IID_IBayerToRgbCapabilities1, &IID_IBayerToRgbCapabilities2}) {
        if (iid == *capabilities)
            return platform::giveInterface(
                static_cast<IBayerToRgbCapabilities*>(&filter.capabilities_), out);
    }
    if (iid == IID_ISpecifyPropertyPages)
        return platform::giveInterface(static_cast<ISpecifyPropertyPages*>(&filter.pages_), out);
    return E_NOINTERFACE;
}

// This takes the settings lock itself, so the connection hooks call it before they lock.
bool BayerToRgbFilter::cameraIdentityFromApplication() {
    std::lock_guard lock(state_.lock);
    return state_.camera.cameraIdFromApplication;
}

void BayerToRgbFilter::startWorkers() {
    const RawFrameFormat& f = state_.format;
    // Widened before the multiplication: 50000 x 50000 is 2,500,000,000, more than a signed 32-bit
    // integer holds.
    const std::int64_t pixels = static_cast<std::int64_t>(f.width) * f.height;
    if (workers_ <= 1 || pixels < ParallelConverter::kMinPixels)
        return;
    // Only a failure to start threads is absorbed here. A bad_alloc passes on to completeConnect,
    // which fails the connection with E_OUTOFMEMORY.
    try {
        state_.converter = std::make_unique<ParallelConverter>(workers_);
    } catch (const std::system_error&) {
        state_.converter.reset();  // no threads to be had: the streaming thread converts alone
    }
}

// A change made while the input is disconnected only leaves the mark; completeConnect rebuilds the
// matrix when a connection is made.
void BayerToRgbFilter::matrixChanged() {
    state_.settings.matrixDirty = 1;
    if (base_.isInputConnected() && !state_.format.monochrome)
        RebuildColorMatrix(state_.settings, state_.table);
}

HRESULT BayerToRgbFilter::completeConnect(void* owner, PIN_DIRECTION direction, IPin* peer) {
    if (direction != PINDIR_INPUT)
        return S_OK;
    BayerToRgbFilter& filter = self(owner);
    try {
        // The camera link comes first because it may change the settings and the matrix table that
        // the rebuild below works from. It also runs before the lock is taken, as it talks to the
        // driver.
        if (!filter.cameraIdentityFromApplication())
            filter.linkCameraOnConnect(peer);
        std::lock_guard lock(filter.state_.lock);
        RebuildColorMatrix(filter.state_.settings, filter.state_.table);
        const std::int32_t format = filter.state_.format.pixelFormat;
        if (isSixteenBit(format))
            PrepareToneTable16(filter.state_.settings, filter.state_.tones, isLittleEndian(format));
        filter.startWorkers();
        return S_OK;
    } catch (const std::bad_alloc&) {
        // This handler must stay ahead of the one for std::exception, the base class, which would
        // report E_FAIL instead.
        platform::traceException(__func__, "out of memory", E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    } catch (const std::exception& error) {
        platform::traceException(__func__, error.what(), E_FAIL);
        return E_FAIL;
    } catch (...) {
        platform::traceException(__func__, nullptr, E_FAIL);
        return E_FAIL;
    }
}

HRESULT BayerToRgbFilter::breakConnect(void* owner, PIN_DIRECTION direction) {
    if (direction != PINDIR_INPUT)
        return S_OK;
    BayerToRgbFilter& filter = self(owner);
    try {
        {
            // The inner scope gives the lock back before the calls below, which take it
            // themselves.
            std::lock_guard lock(filter.state_.lock);
            filter.state_.converter.reset();  // the workers stop with the connection
        }
        // An identity given by the application outlives the connection, so its settings, model and
        // serial stay for the next connection and for the save at destruction.
        if (filter.cameraIdentityFromApplication())
            return S_OK;
        filter.saveCameraOnDisconnect();
        // The next connection settles the method and the matrix again.
        std::lock_guard lock(filter.state_.lock);
        // These resets must follow saveCameraOnDisconnect, which encodes the current settings.
        // Done earlier, a matrix index of 15 would reach the encoders as -1, and the model and
        // serial as 0.
        filter.state_.settings.correctionMatrix = -1;
        filter.state_.settings.demosaicMethod = -1;
        filter.state_.camera.cameraModel = 0;
        filter.state_.camera.cameraSerial = 0;
        return S_OK;
    } catch (const std::exception& error) {
        platform::traceException(__func__, error.what(), E_FAIL);
        return E_FAIL;
    } catch (...) {
        platform::traceException(__func__, nullptr, E_FAIL);
        return E_FAIL;
    }
}

}  // namespace vobx::filter

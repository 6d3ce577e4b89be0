// IBayerToRgbControl: the settings, the frame callback with its forced output depth, and the
// read-outs. Every method runs on the caller's thread and takes settingsLock_ (and callbackLock_
// for the callback) around what it reads or writes, so a conversion in progress finishes with the
// settings it started with.

#include <algorithm>
#include <new>

#include "filter/bayer_to_rgb_filter.h"

namespace vobx::filter {
namespace {

// Runs a method body; nothing it throws leaves the method.
template <class Body>
HRESULT guarded(Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

bool isAcceptedMethod(LONG method) {
    return method == 0 || method == 1 || method == 2 || method == 8 || method == 9;
}

constexpr LONG kLastMatrixIndex = 16;
// The indices whose matrix is built from customMatrix.
bool usesCustomMatrix(std::int32_t index) {
    return index == 15 || index == 16;
}

}  // namespace

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::QueryInterface(REFIID iid, void** out) {
    return owner_.base_.outer()->QueryInterface(iid, out);
}
ULONG STDMETHODCALLTYPE BayerToRgbFilter::Control::AddRef() {
    return owner_.base_.outer()->AddRef();
}
ULONG STDMETHODCALLTYPE BayerToRgbFilter::Control::Release() {
    return owner_.base_.outer()->Release();
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetDemosaicingMethod(LONG* method) {
    if (!method)
        return E_POINTER;
    return guarded([&] {
        std::lock_guard lock(owner_.settingsLock_);
        *method = owner_.settings_.demosaicMethod;
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetDemosaicingMethod(LONG method) {
    if (!isAcceptedMethod(method))
        return S_FALSE;
    return guarded([&] {
        std::lock_guard lock(owner_.settingsLock_);
        owner_.settings_.demosaicMethod = method;
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetCorrectionMatrix(LONG* index) {
    if (!index)
        return E_POINTER;
    return guarded([&] {
        std::lock_guard lock(owner_.settingsLock_);
        *index = owner_.settings_.correctionMatrix;
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetCorrectionMatrix(LONG index) {
    return guarded([&] {
        std::lock_guard lock(owner_.settingsLock_);
        // Recorded even for a refused index: settling the defaults later looks at it.
        owner_.matrixIndexChosen_ = true;
        if (index < 0 || index > kLastMatrixIndex)
            return S_FALSE;
        owner_.settings_.correctionMatrix = index;
        owner_.matrixChanged();
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetCustomMatrix(const SHORT* matrix) {
    if (!matrix)
        return E_POINTER;
    return guarded([&] {
        std::lock_guard lock(owner_.settingsLock_);
        std::copy_n(matrix, 12, owner_.settings_.customMatrix);
        if (usesCustomMatrix(owner_.settings_.correctionMatrix))
            owner_.matrixChanged();
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetVersion(LONG* version) {
    if (!version)
        return E_POINTER;
    *version = BAYERTORGB_VERSION;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetFrameCallback(
    BayerToRgbFrameCallback callback, LONG_PTR context, LONG depth) {
    if (depth != 0 && depth != 8 && depth != 24 && depth != 32)
        return E_FAIL;
    return guarded([&] {
        std::lock_guard callbackLock(owner_.callbackLock_);
        // While the output is connected a registered callback may only be registered again.
        if (owner_.base_.isOutputConnected() && owner_.frameCallback_ && depth != 0 &&
            (callback != owner_.frameCallback_ || context != owner_.frameCallbackContext_))
            return E_FAIL;
        {
            std::lock_guard lock(owner_.settingsLock_);
            owner_.forcedOutputDepth_ = depth;
        }
        owner_.frameCallback_ = depth != 0 ? callback : nullptr;
        owner_.frameCallbackContext_ = depth != 0 ? context : 0;
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetFlip(LONG* flipX, LONG* flipY) {
    if (!flipX || !flipY)
        return E_POINTER;
    return guarded([&] {
        std::lock_guard lock(owner_.settingsLock_);
        *flipX = owner_.settings_.flipX;
        *flipY = owner_.settings_.flipY;
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetFlip(LONG flipX, LONG flipY) {
    return guarded([&] {
        std::lock_guard lock(owner_.settingsLock_);
        owner_.settings_.flipX = flipX;
        owner_.settings_.flipY = flipY;
        return S_OK;
    });
}

// Not yet provided by this filter.
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetSaturation(double*, double*) {
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetSaturation(double, double) {
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetHue(double*) {
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetHue(double) {
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetGain(double*) {
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetGain(double) {
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetWhiteBalance(double*, double*) {
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetWhiteBalance(double, double) {
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetCameraId(ULONG, ULONG) {
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetCustomMatrix(SHORT*) {
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetActiveMatrix(SHORT*) {
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetWhiteBalanceColor(double*, double*,
                                                                          double*) {
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetWhiteBalanceColor(double, double, double) {
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::OnePushWhiteBalance(double, double, double) {
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::ConvertFrame(BYTE*, const BYTE*, LONG,
                                                                  const BayerToRgbFrameDescriptor*,
                                                                  const BayerToRgbColourBlock*) {
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetToneTable(const BYTE*, ULONG, LONG) {
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetToneTable(BYTE*, ULONG*, LONG) {
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetGamma(LONG*, LONG) {
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetGamma(LONG, LONG) {
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetContrast(LONG*, LONG) {
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetContrast(LONG, LONG) {
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetBrightness(LONG*, LONG) {
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetBrightness(LONG, LONG) {
    return E_NOTIMPL;
}

}  // namespace vobx::filter

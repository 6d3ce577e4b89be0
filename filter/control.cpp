// IBayerToRgbControl: the settings, the frame callback with its forced output depth, and the
// read-outs. Every method runs on the caller's thread and takes settingsLock_ (and callbackLock_
// for the callback) around what it reads or writes, so a conversion in progress finishes with the
// settings it started with. A setter's camera effects (the colour matrix pushed, the settings
// record saved) follow once the lock is released, so the stream never waits on the driver.

#include <vobx/colour.h>
#include <vobx/tone.h>

#include <algorithm>
#include <memory>
#include <new>

#include "conversion/method_sets.h"
#include "conversion/pixel_format.h"
#include "filter/bayer_to_rgb_filter.h"
#include "filter/guarded.h"

namespace vobx::filter {
namespace {

constexpr LONG kLastMatrixIndex = 16;
// The indices whose matrix is built from customMatrix.
bool usesCustomMatrix(std::int32_t index) {
    return index == 15 || index == 16;
}

}  // namespace

template <class Change>
HRESULT BayerToRgbFilter::changeSettings(bool sendMatrix, bool saveRecord, Change change) {
    return guarded([&] {
        HRESULT result;
        {
            std::lock_guard lock(settingsLock_);
            result = change();
        }
        if (result == S_OK)
            updateCamera(sendMatrix, saveRecord);
        return result;
    });
}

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
    if (!methodIn(kSelectableMethods, method))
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
    return owner_.changeSettings(true, true, [&] {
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
        // Composed and sent only when it is the matrix in use; the record is saved always.
        bool inUse = false;
        {
            std::lock_guard lock(owner_.settingsLock_);
            std::copy_n(matrix, 12, owner_.settings_.customMatrix);
            inUse = usesCustomMatrix(owner_.settings_.correctionMatrix);
            if (inUse)
                owner_.matrixChanged();
        }
        owner_.updateCamera(inUse, true);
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
    return owner_.changeSettings(false, true, [&] {
        owner_.settings_.flipX = flipX;
        owner_.settings_.flipY = flipY;
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetSaturation(double* u, double* v) {
    if (!u || !v)
        return E_POINTER;
    return guarded([&] {
        std::lock_guard lock(owner_.settingsLock_);
        *u = owner_.settings_.satU;
        *v = owner_.settings_.satV;
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetSaturation(double u, double v) {
    return owner_.changeSettings(true, true, [&] {
        owner_.settings_.satU = u;
        owner_.settings_.satV = v;
        owner_.matrixChanged();
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetHue(double* degrees) {
    if (!degrees)
        return E_POINTER;
    return guarded([&] {
        std::lock_guard lock(owner_.settingsLock_);
        *degrees = owner_.settings_.hue;
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetHue(double degrees) {
    return owner_.changeSettings(true, true, [&] {
        owner_.settings_.hue = degrees;
        owner_.matrixChanged();
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetGain(double* gain) {
    if (!gain)
        return E_POINTER;
    return guarded([&] {
        std::lock_guard lock(owner_.settingsLock_);
        *gain = owner_.settings_.gain;
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetGain(double gain) {
    return owner_.changeSettings(true, true, [&] {
        owner_.settings_.gain = gain;
        owner_.matrixChanged();
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetWhiteBalance(double* u, double* v) {
    if (!u || !v)
        return E_POINTER;
    return guarded([&] {
        std::lock_guard lock(owner_.settingsLock_);
        *u = owner_.settings_.wbU;
        *v = owner_.settings_.wbV;
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetWhiteBalance(double u, double v) {
    return owner_.changeSettings(true, true, [&] {
        owner_.settings_.wbU = u;
        owner_.settings_.wbV = v;
        owner_.matrixChanged();
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetCameraId(ULONG model, ULONG serial) {
    return guarded([&] { return owner_.setCameraId(model, serial); });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetCustomMatrix(SHORT* matrix) {
    if (!matrix)
        return E_POINTER;
    return guarded([&] {
        std::lock_guard lock(owner_.settingsLock_);
        const FixedMatrix m = vobx::GetCustomMatrix(owner_.settings_);
        std::copy(m.begin(), m.end(), matrix);
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetActiveMatrix(SHORT* matrix) {
    if (!matrix)
        return E_POINTER;
    return guarded([&] {
        std::lock_guard lock(owner_.settingsLock_);
        const FixedMatrix m =
            vobx::GetActiveMatrix(owner_.settings_, owner_.correctionMatrixTable_);
        std::copy(m.begin(), m.end(), matrix);
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetWhiteBalanceColor(double* red,
                                                                          double* green,
                                                                          double* blue) {
    if (!red || !green || !blue)
        return E_POINTER;
    return guarded([&] {
        std::lock_guard lock(owner_.settingsLock_);
        const auto [r, g, b] = WhiteBalanceToColor(owner_.settings_);
        *red = r;
        *green = g;
        *blue = b;
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetWhiteBalanceColor(double red, double green,
                                                                          double blue) {
    return owner_.changeSettings(true, true, [&] {
        if (!WhiteBalanceFromColor(owner_.settings_, red, green, blue))
            return E_FAIL;
        // Composed at once, connected or not.
        RebuildColorMatrix(owner_.settings_, owner_.correctionMatrixTable_);
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::OnePushWhiteBalance(double red, double green,
                                                                         double blue) {
    return owner_.changeSettings(true, true, [&] {
        if (!vobx::OnePushWhiteBalance(owner_.settings_, owner_.correctionMatrixTable_, red, green,
                                       blue))
            return E_FAIL;
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetToneTable(const BYTE* data, ULONG length,
                                                                  LONG selector) {
    if (selector == kToneSelector && length != 0 && !data)
        return E_POINTER;
    ToneSnapshot snapshot;
    const HRESULT result = owner_.changeSettings(false, true, [&] {
        const HRESULT stored =
            vobx::SetToneTable(owner_.settings_, owner_.toneStore_, data, length, selector);
        if (stored == S_OK && length != 0)
            snapshot = owner_.toneSnapshot();
        return stored;
    });
    return result == S_OK ? owner_.rebuildAfter(snapshot) : result;
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetToneTable(BYTE* data, ULONG* length, LONG) {
    return guarded([&] {
        std::lock_guard lock(owner_.settingsLock_);
        std::uint32_t n = length ? *length : 0;
        const HRESULT result = vobx::GetToneTable(owner_.settings_, data, length ? &n : nullptr);
        if (length)
            *length = n;
        return result;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetGamma(LONG* gamma, LONG) {
    return owner_.toneParameter(gamma, vobx::GetGamma);
}
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetContrast(LONG* contrast, LONG) {
    return owner_.toneParameter(contrast, vobx::GetContrast);
}
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetBrightness(LONG* brightness, LONG) {
    return owner_.toneParameter(brightness, vobx::GetBrightness);
}
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetGamma(LONG gamma, LONG selector) {
    return owner_.setToneParameter(gamma, selector, vobx::SetGamma);
}
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetContrast(LONG contrast, LONG selector) {
    return owner_.setToneParameter(contrast, selector, vobx::SetContrast);
}
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetBrightness(LONG brightness, LONG selector) {
    return owner_.setToneParameter(brightness, selector, vobx::SetBrightness);
}

HRESULT BayerToRgbFilter::toneParameter(LONG* out, ToneGetter get) {
    return guarded([&] {
        std::lock_guard lock(settingsLock_);
        std::int32_t value = 0;
        const HRESULT result = get(settings_, out ? &value : nullptr);
        if (result == S_OK)
            *out = value;
        return result;
    });
}

HRESULT BayerToRgbFilter::setToneParameter(LONG value, LONG selector, ToneSetter set) {
    ToneSnapshot snapshot;
    const HRESULT result = changeSettings(false, true, [&] {
        const HRESULT stored = set(settings_, toneStore_, value, selector);
        if (stored == S_OK)
            snapshot = toneSnapshot();
        return stored;
    });
    return result == S_OK ? rebuildAfter(snapshot) : result;
}

HRESULT BayerToRgbFilter::rebuildAfter(const ToneSnapshot& snapshot) {
    return guarded([&] {
        rebuildToneTable16(snapshot);
        return S_OK;
    });
}

bool BayerToRgbFilter::sixteenBitInputConnected() const {
    return base_.isInputConnected() && isSixteenBit(rawFrameFormat_.pixelFormat);
}

void BayerToRgbFilter::toneChanged() {
    ++toneGeneration_;
    if (sixteenBitInputConnected())
        RefreshToneTable16(settings_, toneStore_, isLittleEndian(rawFrameFormat_.pixelFormat));
}

BayerToRgbFilter::ToneSnapshot BayerToRgbFilter::toneSnapshot() {
    ToneSnapshot snapshot;
    snapshot.generation = ++toneGeneration_;
    snapshot.littleEndian = isLittleEndian(rawFrameFormat_.pixelFormat);
    snapshot.needed =
        sixteenBitInputConnected() && settings_.toneTable8 && settings_.toneTableSize >= 256;
    if (snapshot.needed) {
        snapshot.record = *settings_.toneTable8;
        snapshot.size = settings_.toneTableSize;
    }
    return snapshot;
}

void BayerToRgbFilter::rebuildToneTable16(const ToneSnapshot& snapshot) {
    if (!snapshot.needed)
        return;
    // A table that cannot be allocated or built leaves the previous one in use.
    std::unique_ptr<std::uint16_t[]> table(new (std::nothrow) std::uint16_t[kToneTable16Entries]);
    if (!table ||
        !BuildToneTable16(table.get(), snapshot.record, snapshot.size, snapshot.littleEndian))
        return;
    std::unique_ptr<std::uint16_t[]> previous;
    {
        std::lock_guard lock(settingsLock_);
        if (snapshot.generation != toneGeneration_)
            return;
        previous = toneStore_.installTable16(settings_, std::move(table));
    }
    // Freed outside the lock: Transform converts under it, so nothing reads this table now.
}

}  // namespace vobx::filter

// IBayerToRgbControl: the settings, the frame callback with its forced output depth, and the
// read-outs. Every method runs on the caller's thread and takes the settings lock (and
// callbackLock_ for the callback) around what it reads or writes, so a conversion in progress
// finishes with the settings it started with. A setter's camera effects (the colour matrix pushed,
// the settings record saved) follow once the lock is released, so the stream never waits on the
// driver.

#include <vobx/colour.h>
#include <vobx/tone.h>

#include <algorithm>

#include "conversion/method_sets.h"
#include "conversion/pixel_format.h"
#include "filter/bayer_to_rgb_filter.h"
#include "filter/guarded.h"

namespace vobx::filter {
namespace {

// The colour and flip setters pass a lambda to changeSettings, which edits the settings under the
// lock and goes on to updateCamera only if the lambda returns S_OK. The saturation, hue, gain and
// white balance setters call matrixChanged inside that lambda, so the change and its effect on the
// matrix fall under one lock. The tone setters add a stage: a snapshot taken under the lock goes
// to rebuildAfter once changeSettings has returned. Getters refuse null pointers before locking,
// except for the tone read-outs, which pass the null on to the vobx functions.
constexpr LONG kLastMatrixIndex = 16;
// The indices whose matrix is built from customMatrix.
bool usesCustomMatrix(std::int32_t index) {
    // SetCustomMatrix asks this to decide whether new values take effect at once: with index 15
    // they do, with index 2 they are only stored.
    return index == 15 || index == 16;
}

}  // namespace

// Runs change under the settings lock and returns its result. The flags are fixed before change
// runs, so a setter whose camera work depends on the settings themselves cannot use this and locks
// for itself, as SetCustomMatrix does. An exception from updateCamera comes back as a failure code
// although the new settings are already stored.
template <class Change>
HRESULT BayerToRgbFilter::changeSettings(bool sendMatrix, bool saveRecord, Change change) {
    return guarded([&] {
        HRESULT result;
        {
            std::lock_guard lock(state_.lock);
            result = change();
        }
        // Compared with S_OK and not tested with SUCCEEDED, because S_FALSE also counts as success
        // in COM and marks a refused value here.
        if (result == S_OK)
            updateCamera(sendMatrix, saveRecord);
        return result;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetDemosaicingMethod(LONG* method) {
    if (!method)
        return E_POINTER;
    return guarded([&] {
        std::lock_guard lock(owner_.state_.lock);
        *method = owner_.state_.settings.demosaicMethod;
        return S_OK;
    });
}

// A refused method leaves the setting alone and returns S_FALSE, which SUCCEEDED accepts, so
// callers have to compare with S_OK. No camera update follows a change of method.
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetDemosaicingMethod(LONG method) {
    if (!methodIn(kSelectableMethods, method))
        return S_FALSE;
    return guarded([&] {
        std::lock_guard lock(owner_.state_.lock);
        owner_.state_.settings.demosaicMethod = method;
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetCorrectionMatrix(LONG* index) {
    if (!index)
        return E_POINTER;
    return guarded([&] {
        std::lock_guard lock(owner_.state_.lock);
        *index = owner_.state_.settings.correctionMatrix;
        return S_OK;
    });
}

// Accepts 0 to 16; 17 or -1 returns S_FALSE, keeps the old index and causes no camera update. An
// index from 1 to 13 is stored without asking whether its table slot is filled.
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetCorrectionMatrix(LONG index) {
    return owner_.changeSettings(true, true, [&] {
        // Recorded even for a refused index: settling the defaults later looks at it.
        owner_.state_.camera.matrixIndexChosen = true;
        if (index < 0 || index > kLastMatrixIndex)
            return S_FALSE;
        owner_.state_.settings.correctionMatrix = index;
        owner_.matrixChanged();
        return S_OK;
    });
}

// The caller's array must hold 12 values, as no length is passed.
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetCustomMatrix(const SHORT* matrix) {
    if (!matrix)
        return E_POINTER;
    return guarded([&] {
        // Composed and sent only when it is the matrix in use; the record is saved always.
        bool inUse = false;
        {
            std::lock_guard lock(owner_.state_.lock);
            std::copy_n(matrix, 12, owner_.state_.settings.customMatrix);
            // Read under the same lock as the copy, so the answer belongs to the index in force
            // when the values were stored. It is kept in a local because updateCamera needs it
            // after the lock is gone.
            inUse = usesCustomMatrix(owner_.state_.settings.correctionMatrix);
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

// Depth 8, 24 or 32 registers the callback and limits the output types that getMediaType offers
// and checkTransform accepts; 0 removes both callback and limit. A forced 8 leaves a colour input
// with no type to offer. A null callback with a non-zero depth still forces the depth.
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetFrameCallback(
    BayerToRgbFrameCallback callback, LONG_PTR context, LONG depth) {
    if (depth != 0 && depth != 8 && depth != 24 && depth != 32)
        return E_FAIL;
    return guarded([&] {
        // Taken before the settings lock and held to the end, so the check and the registration
        // are one step. Code that needs both locks must take them in this order, or two threads
        // can deadlock.
        std::lock_guard callbackLock(owner_.callbackLock_);
        // While the output is connected a registered callback may only be registered again.
        if (owner_.base_.isOutputConnected() && owner_.frameCallback_ && depth != 0 &&
            (callback != owner_.frameCallback_ || context != owner_.frameCallbackContext_))
            return E_FAIL;
        {
            // Type negotiation reads the forced depth under the settings lock alone, so
            // callbackLock_ would not protect it.
            std::lock_guard lock(owner_.state_.lock);
            owner_.forcedOutputDepth_ = depth;
        }
        // Depth 0 clears the pair whatever callback was passed, and is allowed while connected.
        // After that a different callback can be registered, since the check above refuses only
        // when one is already present.
        owner_.frameCallback_ = depth != 0 ? callback : nullptr;
        owner_.frameCallbackContext_ = depth != 0 ? context : 0;
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetFlip(LONG* flipX, LONG* flipY) {
    if (!flipX || !flipY)
        return E_POINTER;
    return guarded([&] {
        std::lock_guard lock(owner_.state_.lock);
        *flipX = owner_.state_.settings.flipX;
        *flipY = owner_.state_.settings.flipY;
        return S_OK;
    });
}

// Flipping sends no matrix, but the record is saved. The values are stored as given, not reduced
// to 0 or 1.
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetFlip(LONG flipX, LONG flipY) {
    return owner_.changeSettings(false, true, [&] {
        owner_.state_.settings.flipX = flipX;
        owner_.state_.settings.flipY = flipY;
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetSaturation(double* u, double* v) {
    if (!u || !v)
        return E_POINTER;
    return guarded([&] {
        std::lock_guard lock(owner_.state_.lock);
        *u = owner_.state_.settings.satU;
        *v = owner_.state_.settings.satV;
        return S_OK;
    });
}

// No range is checked here, nor in SetHue, SetGain and SetWhiteBalance; the numbers are stored as
// they come.
HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetSaturation(double u, double v) {
    return owner_.changeSettings(true, true, [&] {
        owner_.state_.settings.satU = u;
        owner_.state_.settings.satV = v;
        owner_.matrixChanged();
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetHue(double* degrees) {
    if (!degrees)
        return E_POINTER;
    return guarded([&] {
        std::lock_guard lock(owner_.state_.lock);
        *degrees = owner_.state_.settings.hue;
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetHue(double degrees) {
    return owner_.changeSettings(true, true, [&] {
        owner_.state_.settings.hue = degrees;
        owner_.matrixChanged();
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetGain(double* gain) {
    if (!gain)
        return E_POINTER;
    return guarded([&] {
        std::lock_guard lock(owner_.state_.lock);
        *gain = owner_.state_.settings.gain;
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetGain(double gain) {
    return owner_.changeSettings(true, true, [&] {
        owner_.state_.settings.gain = gain;
        owner_.matrixChanged();
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetWhiteBalance(double* u, double* v) {
    if (!u || !v)
        return E_POINTER;
    return guarded([&] {
        std::lock_guard lock(owner_.state_.lock);
        *u = owner_.state_.settings.wbU;
        *v = owner_.state_.settings.wbV;
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetWhiteBalance(double u, double v) {
    return owner_.changeSettings(true, true, [&] {
        owner_.state_.settings.wbU = u;
        owner_.state_.settings.wbV = v;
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
        std::lock_guard lock(owner_.state_.lock);
        // The vobx qualifier is needed: inside this method the plain name finds the member
        // function, which hides the library's.
        const FixedMatrix m = vobx::GetCustomMatrix(owner_.state_.settings);
        std::copy(m.begin(), m.end(), matrix);
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetActiveMatrix(SHORT* matrix) {
    if (!matrix)
        return E_POINTER;
    return guarded([&] {
        std::lock_guard lock(owner_.state_.lock);
        // The index and the table are read under one lock, so the result cannot mix an old index
        // with a newer table.
        const FixedMatrix m = vobx::GetActiveMatrix(owner_.state_.settings, owner_.state_.table);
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
        std::lock_guard lock(owner_.state_.lock);
        const auto [r, g, b] = WhiteBalanceToColor(owner_.state_.settings);
        *red = r;
        *green = g;
        *blue = b;
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetWhiteBalanceColor(double red, double green,
                                                                          double blue) {
    return owner_.changeSettings(true, true, [&] {
        // A refused colour ends here with E_FAIL, before the matrix is composed and without a
        // camera update.
        if (!WhiteBalanceFromColor(owner_.state_.settings, red, green, blue))
            return E_FAIL;
        // Composed at once, connected or not.
        RebuildColorMatrix(owner_.state_.settings, owner_.state_.table);
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::OnePushWhiteBalance(double red, double green,
                                                                         double blue) {
    // The correction table takes part in the calculation, so it is read under the same lock as the
    // settings it changes.
    return owner_.changeSettings(true, true, [&] {
        if (!vobx::OnePushWhiteBalance(owner_.state_.settings, owner_.state_.table, red, green,
                                       blue))
            return E_FAIL;
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::SetToneTable(const BYTE* data, ULONG length,
                                                                  LONG selector) {
    // Null data is refused here only for kToneSelector with a non-zero length; other combinations
    // are left for vobx::SetToneTable to judge.
    if (selector == kToneSelector && length != 0 && !data)
        return E_POINTER;
    ToneSnapshot snapshot;
    const HRESULT result = owner_.changeSettings(false, true, [&] {
        const HRESULT stored =
            vobx::SetToneTable(owner_.state_.settings, owner_.state_.tones, data, length, selector);
        // With length 0 the snapshot stays default-constructed, and rebuildAfter still receives it
        // on success.
        if (stored == S_OK && length != 0)
            snapshot = owner_.toneSnapshot();
        return stored;
    });
    return result == S_OK ? owner_.rebuildAfter(snapshot) : result;
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::GetToneTable(BYTE* data, ULONG* length, LONG) {
    return guarded([&] {
        std::lock_guard lock(owner_.state_.lock);
        // The library takes a pointer to std::uint32_t, a different type from ULONG, so the length
        // goes through a local. It is written back whatever the result.
        std::uint32_t n = length ? *length : 0;
        const HRESULT result =
            vobx::GetToneTable(owner_.state_.settings, data, length ? &n : nullptr);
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

// Shared by the gamma, contrast and brightness getters, which drop their selector. A null out
// reaches get as a null pointer, so get must answer that with something other than S_OK, or the
// write below would go through null.
HRESULT BayerToRgbFilter::toneParameter(LONG* out, ToneGetter get) {
    return guarded([&] {
        std::lock_guard lock(state_.lock);
        std::int32_t value = 0;
        const HRESULT result = get(state_.settings, out ? &value : nullptr);
        if (result == S_OK)
            *out = value;
        return result;
    });
}

// Follows the same stages as SetToneTable. If set returns anything but S_OK, that result goes back
// unchanged, with no camera update and no table installed.
HRESULT BayerToRgbFilter::setToneParameter(LONG value, LONG selector, ToneSetter set) {
    ToneSnapshot snapshot;
    const HRESULT result = changeSettings(false, true, [&] {
        const HRESULT stored = set(state_.settings, state_.tones, value, selector);
        if (stored == S_OK)
            snapshot = toneSnapshot();
        return stored;
    });
    return result == S_OK ? rebuildAfter(snapshot) : result;
}

// Has its own guard because it runs after the one in changeSettings has ended; without it an
// exception from the install would leave the COM method. A failure here comes after the new value
// has been stored.
HRESULT BayerToRgbFilter::rebuildAfter(const ToneSnapshot& snapshot) {
    return guarded([&] {
        state_.installToneTable(snapshot);
        return S_OK;
    });
}

// Reads the pixel format that setMediaType writes under the settings lock, so callers should hold
// that lock. The pin is asked as well, because the format alone does not tell whether an input is
// connected.
bool BayerToRgbFilter::sixteenBitInputConnected() const {
    return base_.isInputConnected() && isSixteenBit(state_.format.pixelFormat);
}

void BayerToRgbFilter::toneChanged() {
    state_.toneChanged(sixteenBitInputConnected());
}

// Called inside the setters' lambdas, with the settings lock held; the returned copy is then used
// after the lock is released.
settings::ProtectedSettings::ToneSnapshot BayerToRgbFilter::toneSnapshot() {
    return state_.toneSnapshot(sixteenBitInputConnected());
}

}  // namespace vobx::filter

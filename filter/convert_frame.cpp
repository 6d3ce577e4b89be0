// ConvertFrame: a frame the application holds, converted with the filter's current settings,
// optionally overridden for this call by a frame descriptor and a colour block. Under
// settingsLock_ the call settles the filter's unset defaults, brings its matrix up to date and
// takes copies of the frame format, the settings, the correction matrix table and the tone
// record; the conversion itself runs on those copies outside the lock, so it never holds up the
// stream and no setter can change what it reads.

#include <vobx/convert_frame.h>

#include "filter/bayer_to_rgb_filter.h"
#include "filter/guarded.h"
#include "settings/camera_payloads.h"

namespace vobx::filter {

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::ConvertFrame(
    BYTE* output, const BYTE* input, LONG depth, const BayerToRgbFrameDescriptor* descriptor,
    const BayerToRgbColourBlock* colour) {
    if (!output || !input)
        return E_POINTER;
    return guarded([&] {
        RawFrameFormat format;
        ConversionSettings settings;
        CorrectionMatrixTable table;
        ToneTable tone;
        {
            std::lock_guard lock(owner_.settingsLock_);
            ConversionSettings& own = owner_.settings_;
            // The same defaults the next connection would settle.
            if (own.correctionMatrix == -1 || own.demosaicMethod == -1)
                settings::SettleDefaults(own, owner_.cameraState());
            if (own.matrixDirty)
                RebuildColorMatrix(own, owner_.correctionMatrixTable_);
            format = owner_.rawFrameFormat_;
            settings = own;
            table = owner_.correctionMatrixTable_;
            if (own.toneTable8) {
                tone = *own.toneTable8;
                settings.toneTable8 = &tone;
            }
        }
        return static_cast<HRESULT>(convertFrame(output, input, static_cast<int>(depth), format,
                                                 settings, table, descriptor, colour));
    });
}

}  // namespace vobx::filter

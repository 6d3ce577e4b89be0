// ConvertFrame: a frame the application holds, converted with the filter's current settings,
// optionally overridden for this call by a frame descriptor and a colour block. Under the settings
// lock the call settles the filter's unset defaults, brings its matrix up to date and takes
// copies of the frame format, the settings, the correction matrix table and the tone record
// (ProtectedSettings::copyForCall); the conversion itself runs on those copies outside the lock,
// so it never holds up the stream and no setter can change what it reads.

#include <vobx/convert_frame.h>

#include "filter/bayer_to_rgb_filter.h"
#include "filter/guarded.h"

namespace vobx::filter {

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Control::ConvertFrame(
    BYTE* output, const BYTE* input, LONG depth, const BayerToRgbFrameDescriptor* descriptor,
    const BayerToRgbColourBlock* colour) {
    if (!output || !input)
        return E_POINTER;
    return guarded([&] {
        settings::ProtectedSettings::CallCopy copy;
        owner_.state_.copyForCall(copy);
        return static_cast<HRESULT>(convertFrame(output, input, static_cast<int>(depth),
                                                 copy.format, copy.settings, copy.table, descriptor,
                                                 colour));
    });
}

}  // namespace vobx::filter

/*
 * Holds one counted reference from QueryInterface; release() clears the pointer, so repeated calls
 * give it back once.
 */
#include "pages/control_link.h"

namespace vobx::pages {

HRESULT ControlLink::connect(IUnknown* object, REFIID iid) {
    release();
    IBayerToRgbControl* control = nullptr;
    // The cast needs iid to name an interface whose vtable begins with that of IBayerToRgbControl.
    if (FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&control))) || !control)
        return E_NOINTERFACE;
    control_ = control;
    return S_OK;
}

HRESULT ControlLink::disconnect() {
    if (!control_)
        return E_UNEXPECTED;
    release();
    return S_OK;
}

void ControlLink::release() {
    if (control_)
        control_->Release();
    control_ = nullptr;
}

}  // namespace vobx::pages

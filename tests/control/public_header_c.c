/* The public header from C: the control and capability interfaces through their vtables, the
 * structures with their sizes. Called by the C++ test program. */
#include <vobx/bayer_to_rgb.h>

#include "tests/control/public_header_c.h"

/* Checks that the header works from plain C by taking one reference to each of two interfaces,
   setting a value and reading it back, and releasing both references on every path that obtained
   them. */
long vobxCallFromC(IUnknown* filter) {
    IBayerToRgbControl* control = NULL;
    IBayerToRgbCapabilities* capabilities = NULL;
    LONG version = 0;
    LONG method = -1;
    LONG supported = 0;
    HRESULT hr = filter->lpVtbl->QueryInterface(filter, &IID_IBayerToRgbControl5,
                                                (void**)&control);
    if (hr != S_OK)
        return hr;
    hr = control->lpVtbl->QueryInterface(control, &IID_IBayerToRgbCapabilities1,
                                         (void**)&capabilities);
    /* Each step runs only while hr is still S_OK, so the first failure skips the rest and its code
       is what the caller gets after the releases. */
    if (hr == S_OK)
        hr = control->lpVtbl->GetVersion(control, &version);
    if (hr == S_OK)
        hr = control->lpVtbl->SetDemosaicingMethod(control, 8);
    if (hr == S_OK)
        hr = control->lpVtbl->GetDemosaicingMethod(control, &method);
    if (hr == S_OK)
        hr = capabilities->lpVtbl->IsDemosaicingMethodSupported(capabilities, 3, &supported);
    if (capabilities)
        capabilities->lpVtbl->Release(capabilities);
    control->lpVtbl->Release(control);
    if (hr != S_OK)
        return hr;
    if (version != BAYERTORGB_VERSION || method != 8 || supported != 1)
        return E_FAIL;
    /* Sizes of 40 and 12 would give 4012, so a structure laid out differently in C and C++ shows
       up in the caller's comparison. */
    return sizeof(BayerToRgbFrameDescriptor) * 100 + sizeof(BayerToRgbColourBlock);
}

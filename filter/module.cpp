// The module Vobx.ax: its class table (the filter, then the three property pages), the filter's
// setup data for the filter mapper, and the four exports over the platform's class objects and
// self-registration.

#include <windows.h>

#include <dshow.h>
#include <vobx/bayer_to_rgb.h>

#include "filter/bayer_to_rgb_filter.h"
#include "pages/pages.h"
#include "platform/com.h"

namespace vobx::filter {
namespace {

const REGPINTYPES kInputTypes[] = {
    {&MEDIATYPE_Video, &MEDIASUBTYPE_VobxRaw8},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_VobxRaw16BigEndian},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_VobxRaw16LittleEndian},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_VobxRaw12Packed},
};
const REGPINTYPES kOutputTypes[] = {
    {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB8},
};
// Name, rendered, output, zero instances allowed, many, connects to filter, connects to pin.
const REGFILTERPINS kPins[] = {
    {const_cast<LPWSTR>(L"Input"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, L"Output",
     std::size(kInputTypes), kInputTypes},
    {const_cast<LPWSTR>(L"Output"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, L"Input",
     std::size(kOutputTypes), kOutputTypes},
};
const platform::FilterSetup kFilterSetup = {MERIT_NORMAL, std::size(kPins), kPins};

const platform::FactoryTemplate kTemplates[] = {
    {L"Bayer To RGB", &CLSID_BayerToRgb, BayerToRgbFilter::create, &kFilterSetup},
    {L"Korvanta Bayer To RGB Property Page", &CLSID_BayerToRgbPage1, pages::createConversionPage,
     nullptr},
    {L"Korvanta Bayer To RGB Property Page 2", &CLSID_BayerToRgbPage2, pages::createColourPage,
     nullptr},
    {L"Korvanta Bayer To RGB Property Page 3", &CLSID_BayerToRgbPage3, pages::createTonePage,
     nullptr},
};

}  // namespace
}  // namespace vobx::filter

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
    return vobx::platform::getClassObject(vobx::filter::kTemplates, clsid, iid, out);
}

STDAPI DllCanUnloadNow() {
    return vobx::platform::canUnloadNow();
}

STDAPI DllRegisterServer() {
    return vobx::platform::registerServer(vobx::filter::kTemplates);
}

STDAPI DllUnregisterServer() {
    return vobx::platform::unregisterServer(vobx::filter::kTemplates);
}

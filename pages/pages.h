#pragma once
// The creation functions of the filter's three property pages (conversion, colour, tone), with
// the contract of every factory template: the new page's inner unknown with one reference, or
// nullptr with the failure in *result.

#include <windows.h>

#include <unknwn.h>

namespace vobx::pages {

IUnknown* createConversionPage(IUnknown* outer, HRESULT* result);
IUnknown* createColourPage(IUnknown* outer, HRESULT* result);
IUnknown* createTonePage(IUnknown* outer, HRESULT* result);

}  // namespace vobx::pages

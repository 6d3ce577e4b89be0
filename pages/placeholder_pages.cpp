// The property pages are not built yet: their classes are registered, and creating one reports
// that it is not implemented.

#include "pages/pages.h"

namespace vobx::pages {

IUnknown* createConversionPage(IUnknown*, HRESULT* result) {
    *result = E_NOTIMPL;
    return nullptr;
}

IUnknown* createColourPage(IUnknown*, HRESULT* result) {
    *result = E_NOTIMPL;
    return nullptr;
}

IUnknown* createTonePage(IUnknown*, HRESULT* result) {
    *result = E_NOTIMPL;
    return nullptr;
}

}  // namespace vobx::pages

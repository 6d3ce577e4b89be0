// IBayerToRgbCapabilities: which demosaic methods and correction matrices exist, the values of a
// correction matrix, and explicit attachment of a camera; and ISpecifyPropertyPages with the
// filter's three pages. Both delegate their IUnknown methods to the filter's controlling unknown.
// The methods that read the correction matrix table or customMatrix take the settings lock.

#include <algorithm>
#include <array>
#include <span>

#include "filter/bayer_to_rgb_filter.h"
#include "filter/guarded.h"

namespace vobx::filter {
namespace {

// The methods advertised; 9 is accepted by SetDemosaicingMethod but not listed, 3 is listed but
// refused there.
constexpr std::array<LONG, 5> kAdvertisedMethods = {0, 1, 2, 3, 8};

constexpr LONG kIdentityIndex = 14;
constexpr ULONG kLastTableIndex = 13;
constexpr FixedMatrix kIdentity = {4096, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 4096, 0};

// A counted list out: E_INVALIDARG without a count or with a count and no array; otherwise up
// to *count entries are written and *count becomes the full length.
HRESULT giveList(std::span<const LONG> list, ULONG* count, LONG* array) {
    if (!count || (*count != 0 && !array))
        return E_INVALIDARG;
    if (array)
        std::copy_n(list.begin(), std::min<size_t>(*count, list.size()), array);
    *count = static_cast<ULONG>(list.size());
    return S_OK;
}

}  // namespace

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Capabilities::AttachCamera(IUnknown* camera) {
    return guarded([&] { return owner_.attachCamera(camera); });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Capabilities::GetDemosaicingMethods(ULONG* count,
                                                                                LONG* methods) {
    return giveList(kAdvertisedMethods, count, methods);
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Capabilities::GetCorrectionMatrices(ULONG* count,
                                                                                LONG* indices) {
    return guarded([&] {
        // 0, the filled slots 1 to 13, then 14, 15 and 16.
        std::array<LONG, 17> list{};
        size_t n = 0;
        list[n++] = 0;
        {
            std::lock_guard lock(owner_.state_.lock);
            for (LONG index = 1; index <= static_cast<LONG>(kLastTableIndex); ++index) {
                if (owner_.state_.table.slot(index))
                    list[n++] = index;
            }
        }
        for (LONG index = kIdentityIndex; index <= 16; ++index)
            list[n++] = index;
        return giveList(std::span(list).first(n), count, indices);
    });
}

HRESULT STDMETHODCALLTYPE
BayerToRgbFilter::Capabilities::IsDemosaicingMethodSupported(LONG method, LONG* supported) {
    if (!supported)
        return E_INVALIDARG;
    *supported = std::find(kAdvertisedMethods.begin(), kAdvertisedMethods.end(), method) !=
                         kAdvertisedMethods.end()
                     ? 1
                     : 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Capabilities::GetCorrectionMatrixValues(ULONG index,
                                                                                    LONG* filled,
                                                                                    SHORT* values) {
    if (!filled)
        return E_INVALIDARG;
    return guarded([&] {
        FixedMatrix matrix{};
        bool found = false;
        if (index == 0 || index == kIdentityIndex) {
            matrix = kIdentity;
            found = true;
        } else if (index <= 16) {
            std::lock_guard lock(owner_.state_.lock);
            if (index <= kLastTableIndex) {
                if (const FixedMatrix* slot = owner_.state_.table.slot(static_cast<int>(index))) {
                    matrix = *slot;
                    found = true;
                }
            } else if (index != kIdentityIndex) {
                matrix = GetCustomMatrix(owner_.state_.settings);
                found = true;
            }
        }
        if (found && !values)
            return E_POINTER;
        *filled = found ? 1 : 0;
        if (found)
            std::copy(matrix.begin(), matrix.end(), values);
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE BayerToRgbFilter::Pages::GetPages(CAUUID* pages) {
    if (!pages)
        return E_POINTER;
    static constexpr const CLSID* kPages[] = {&CLSID_BayerToRgbPage1, &CLSID_BayerToRgbPage2,
                                              &CLSID_BayerToRgbPage3};
    // Task memory: the caller frees it with CoTaskMemFree.
    auto* list = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * std::size(kPages)));
    if (!list) {
        pages->cElems = 0;
        pages->pElems = nullptr;
        return E_OUTOFMEMORY;
    }
    for (size_t i = 0; i < std::size(kPages); ++i)
        list[i] = *kPages[i];
    pages->cElems = static_cast<ULONG>(std::size(kPages));
    pages->pElems = list;
    return S_OK;
}

}  // namespace vobx::filter

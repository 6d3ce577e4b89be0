// The colour page: saturation, hue, gain and the two white-balance components on five
// trackbars. A value goes to the filter while its trackbar moves; the page keeps no pending
// state and applies nothing of its own. A move is sent only when the position differs from the
// one the stored value shows, so repeated notifications for an unchanged position send nothing;
// where the value sent shows one position off (29 sends 0.29, which shows at 28) the same value
// goes again, which the filter takes as it is.

#include <windows.h>

#include <commctrl.h>

#include "pages/control_link.h"
#include "pages/pages.h"
#include "pages/resource.h"
#include "pages/scales.h"
#include "platform/property_page.h"

namespace vobx::pages {
namespace {

// Copies the filter's current values into its own fields on connection, places the trackbars from
// those fields when the dialog opens, and writes each move to both the field and the filter. The
// property page member drives all of this through a table of static hooks, which get the object
// back as an untyped owner pointer. Connection has to come before the dialog is initialised, since
// the trackbars are set from the fields and not from the filter. The object lives on the heap
// until the destroy hook deletes it.
class ColourPage {
  public:
    IUnknown* inner() { return page_.inner(); }

  private:
    friend IUnknown* platform::createInstance<ColourPage>(IUnknown*, HRESULT*);

    explicit ColourPage(IUnknown* outer)
        : page_(outer, kHooks, this, IDD_COLOUR_PAGE, IDS_COLOUR_PAGE_TITLE) {
        // The trackbar window class must be registered before a dialog template that uses it can
        // be created.
        platform::PropertyPage::initCommonControls();
    }

    static ColourPage& self(void* owner) { return *static_cast<ColourPage*>(owner); }

    static HRESULT onConnect(void* owner, IUnknown* object) {
        ColourPage& page = self(owner);
        const HRESULT hr = page.control_.connect(object, IID_IBayerToRgbControl4);
        if (FAILED(hr))
            return hr;
        double u = 1.0;
        double v = 1.0;
        page.control_->GetSaturation(&u, &v);
        // One trackbar stands for both saturations, so it shows their mean: 0.8 and 1.2 give 1.0.
        // The filter keeps its unequal pair until the trackbar moves, which then sets both to the
        // same value.
        page.saturation_ = (u + v) / 2;
        page.control_->GetHue(&page.hue_);
        page.control_->GetGain(&page.gain_);
        page.control_->GetWhiteBalance(&page.whiteBalanceU_, &page.whiteBalanceV_);
        return S_OK;
    }

    static HRESULT onDisconnect(void* owner) { return self(owner).control_.disconnect(); }

    // The range goes first because a trackbar limits a new position to its current range. Only the
    // last message asks for a redraw.
    static void setTrackbar(HWND window, int id, int maximum, int32_t position) {
        const HWND trackbar = GetDlgItem(window, id);
        SendMessageW(trackbar, TBM_SETRANGEMIN, FALSE, 0);
        SendMessageW(trackbar, TBM_SETRANGEMAX, FALSE, maximum);
        SendMessageW(trackbar, TBM_SETPOS, TRUE, position);
    }

    // Setting a position by message raises no WM_HSCROLL, so filling the dialog sends nothing to
    // the filter.
    void initDialog(HWND window) const {
        setTrackbar(window, IDC_SATURATION, kColourRangeMax, percentPosition(saturation_));
        setTrackbar(window, IDC_HUE, kHueRangeMax, huePosition(hue_));
        setTrackbar(window, IDC_GAIN, kColourRangeMax, percentPosition(gain_));
        setTrackbar(window, IDC_WHITE_BALANCE_U, kColourRangeMax,
                    whiteBalancePosition(whiteBalanceU_));
        setTrackbar(window, IDC_WHITE_BALANCE_V, kColourRangeMax,
                    whiteBalancePosition(whiteBalanceV_));
    }

    void moved(HWND window, HWND trackbar) {
        const int id = trackbar ? GetDlgCtrlID(trackbar) : 0;
        // Drops scroll messages without a control handle, from a window that is not this dialog's
        // own item, or arriving while no filter is connected.
        if (!id || GetDlgItem(window, id) != trackbar || !control_)
            return;
        // Asks the trackbar itself, because WM_HSCROLL carries the position only for thumb drags,
        // not for keys or clicks in the channel.
        const auto p = static_cast<int32_t>(SendMessageW(trackbar, TBM_GETPOS, 0, 0));
        switch (id) {
            case IDC_SATURATION:
                if (p != percentPosition(saturation_)) {
                    saturation_ = percentValue(p);
                    control_->SetSaturation(saturation_, saturation_);
                }
                break;
            case IDC_HUE:
                if (p != huePosition(hue_)) {
                    hue_ = hueValue(p);
                    control_->SetHue(hue_);
                }
                break;
            case IDC_GAIN:
                if (p != percentPosition(gain_)) {
                    gain_ = percentValue(p);
                    control_->SetGain(gain_);
                }
                break;
            case IDC_WHITE_BALANCE_U:
                if (p != whiteBalancePosition(whiteBalanceU_)) {
                    whiteBalanceU_ = whiteBalanceValue(p);
                    // The setter takes both components, so the stored V goes along unchanged.
                    control_->SetWhiteBalance(whiteBalanceU_, whiteBalanceV_);
                }
                break;
            case IDC_WHITE_BALANCE_V:
                if (p != whiteBalancePosition(whiteBalanceV_)) {
                    whiteBalanceV_ = whiteBalanceValue(p);
                    control_->SetWhiteBalance(whiteBalanceU_, whiteBalanceV_);
                }
                break;
        }
    }

    static INT_PTR onReceiveMessage(void* owner, HWND window, UINT message, WPARAM wParam,
                                    LPARAM lParam) {
        ColourPage& page = self(owner);
        switch (message) {
            case WM_INITDIALOG:
                page.initDialog(window);
                return TRUE;
            case WM_HSCROLL:
                page.moved(window, reinterpret_cast<HWND>(lParam));
                return TRUE;
            case WM_DESTROY:
                return TRUE;
        }
        return platform::PropertyPage::defaultMessage(window, message, wParam, lParam);
    }

    // Also ends page_, a member of the deleted object, so nothing of the page may be used
    // afterwards.
    static void destroy(void* owner) { delete &self(owner); }

    // Static, so the table outlives every page that refers to it.
    static constexpr platform::PropertyPageHooks kHooks = {
        .OnConnect = onConnect,
        .OnDisconnect = onDisconnect,
        .OnActivate = nullptr,
        .OnDeactivate = nullptr,
        .OnApplyChanges = nullptr,
        .OnReceiveMessage = onReceiveMessage,
        .Apply = nullptr,
        .Destroy = destroy,
    };

    platform::PropertyPage page_;
    ControlLink control_;
    double saturation_ = 1.0;
    double hue_ = 0.0;
    double gain_ = 1.0;
    double whiteBalanceU_ = 0.0;
    double whiteBalanceV_ = 0.0;
};

}  // namespace

IUnknown* createColourPage(IUnknown* outer, HRESULT* result) {
    return platform::createInstance<ColourPage>(outer, result);
}

}  // namespace vobx::pages

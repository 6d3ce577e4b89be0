// The tone page: gamma, contrast and brightness of the filter's tone table, each on a trackbar
// with a read-out, and "Initialize / Reset", which removes the tone table.
//
// Moves are sent at once as a live preview. The page keeps a baseline, the values to restore:
// read when the dialog opens and replaced by the current values at every commit. A commit sends
// the baseline, then makes the current values the baseline. Apply commits when something moved
// and disconnect always commits, so applying and then closing ends with what the page shows
// (the apply commit sends the old baseline briefly, the disconnect commit the current values),
// while closing without applying sends the values read at opening and undoes the preview.
//
// The baseline is kept in the filter's own integers, so the values read at opening go back
// exactly: through the page's units they would not (gamma 29 reads as 0.29 and truncates back
// to 28; brightness 5001 reads as 128 levels and goes back as 5000).

#include <windows.h>

#include <commctrl.h>

#include <cstdio>

#include "pages/control_link.h"
#include "pages/pages.h"
#include "pages/resource.h"
#include "pages/scales.h"
#include "platform/property_page.h"
#include "platform/trace.h"

namespace vobx::pages {
namespace {

constexpr LONG kGetSelector = 0;

// The page's values.
struct ToneValues {
    double gamma = 1.0;
    double contrast = 1.0;
    int32_t brightness = 0;  // levels, -256 to 256
};

// The same as the filter takes them: hundredths, and units where 10000 is 256 levels.
struct FilterTone {
    LONG gamma = 100;
    LONG contrast = 100;
    LONG brightness = 0;
};

FilterTone toFilter(const ToneValues& values) {
    return {toneFactorToFilter(values.gamma), toneFactorToFilter(values.contrast),
            brightnessToFilter(values.brightness)};
}

class TonePage {
  public:
    IUnknown* inner() { return page_.inner(); }

  private:
    friend IUnknown* platform::createInstance<TonePage>(IUnknown*, HRESULT*);

    // Unlike the other pages this one does not register the common controls itself.
    explicit TonePage(IUnknown* outer)
        : page_(outer, kHooks, this, IDD_TONE_PAGE, IDS_TONE_PAGE_TITLE) {}

    static TonePage& self(void* owner) { return *static_cast<TonePage*>(owner); }

    // Nothing is read yet: the values are read each time the dialog is created.
    static HRESULT onConnect(void* owner, IUnknown* object) {
        return self(owner).control_.connect(object, IID_IBayerToRgbControl6);
    }

    static HRESULT onDisconnect(void* owner) {
        TonePage& page = self(owner);
        if (!page.control_)
            return E_UNEXPECTED;
        page.commit();
        return page.control_.disconnect();
    }

    static HRESULT onApplyChanges(void* owner) {
        TonePage& page = self(owner);
        if (page.changed_) {
            page.commit();
            page.changed_ = false;
        }
        return S_OK;
    }

    // The page's own Apply: its commit first, then the base's.
    static HRESULT apply(void* owner) {
        onApplyChanges(owner);
        return self(owner).page_.applyChanges();
    }

    void commit() {
        if (loaded_ && control_) {
            const HRESULT gamma = control_->SetGamma(baseline_.gamma, BAYERTORGB_TONE_SELECTOR);
            const HRESULT contrast =
                control_->SetContrast(baseline_.contrast, BAYERTORGB_TONE_SELECTOR);
            const HRESULT brightness =
                control_->SetBrightness(baseline_.brightness, BAYERTORGB_TONE_SELECTOR);
            platform::trace(
                L"tone page commit: gamma %ld (0x%08lX), contrast %ld (0x%08lX), "
                L"brightness %ld (0x%08lX)",
                static_cast<long>(baseline_.gamma), static_cast<unsigned long>(gamma),
                static_cast<long>(baseline_.contrast), static_cast<unsigned long>(contrast),
                static_cast<long>(baseline_.brightness), static_cast<unsigned long>(brightness));
        }
        baseline_ = toFilter(current_);
    }

    static void setText(HWND window, int id, const char* format, double value) {
        char text[64];
        std::snprintf(text, sizeof(text), format, value);
        SetDlgItemTextA(window, id, text);
    }
    static void setText(HWND window, int id, int32_t value) {
        SetDlgItemInt(window, id, static_cast<UINT>(value), TRUE);
    }

    static void enable(HWND window, int id) { EnableWindow(GetDlgItem(window, id), TRUE); }

    static void showTrackbar(HWND window, int id, int32_t position) {
        const HWND trackbar = GetDlgItem(window, id);
        SendMessageW(trackbar, TBM_SETRANGEMIN, FALSE, 0);
        SendMessageW(trackbar, TBM_SETRANGEMAX, FALSE, kToneRangeMax);
        SendMessageW(trackbar, TBM_SETPOS, TRUE, position);
        EnableWindow(trackbar, TRUE);
    }

    void refresh(HWND window) const {
        showTrackbar(window, IDC_GAMMA, gammaPosition(current_.gamma));
        showTrackbar(window, IDC_CONTRAST, contrastPosition(current_.contrast));
        showTrackbar(window, IDC_BRIGHTNESS, brightnessReadout(current_.brightness) + 100);
        setText(window, IDC_GAMMA_READOUT, "%.2f", current_.gamma);
        setText(window, IDC_CONTRAST_READOUT, "%.2f", contrastReadout(current_.contrast));
        setText(window, IDC_BRIGHTNESS_READOUT, brightnessReadout(current_.brightness));
        for (const int id : {IDC_GAMMA_READOUT, IDC_CONTRAST_READOUT, IDC_BRIGHTNESS_READOUT,
                             IDC_GAMMA_LABEL, IDC_CONTRAST_LABEL, IDC_BRIGHTNESS_LABEL})
            enable(window, id);
    }

    void initDialog(HWND window) {
        if (!control_)
            return;
        loaded_ = false;
        enable(window, IDC_TONE_RESET);
        LONG gamma = 0;
        LONG contrast = 0;
        LONG brightness = 0;
        if (FAILED(control_->GetGamma(&gamma, kGetSelector)) ||
            FAILED(control_->GetContrast(&contrast, kGetSelector)) ||
            FAILED(control_->GetBrightness(&brightness, kGetSelector)))
            return;
        current_ = {toneFactorFromFilter(gamma), toneFactorFromFilter(contrast),
                    brightnessFromFilter(brightness)};
        baseline_ = {gamma, contrast, brightness};
        loaded_ = true;
        refresh(window);
    }

    void moved(HWND window, HWND trackbar) {
        const int id = trackbar ? GetDlgCtrlID(trackbar) : 0;
        if (!id || GetDlgItem(window, id) != trackbar || !control_)
            return;
        const auto p = static_cast<int32_t>(SendMessageW(trackbar, TBM_GETPOS, 0, 0));
        switch (id) {
            case IDC_GAMMA: {
                const double g = gammaFromPosition(p);
                if (g == current_.gamma)
                    return;
                current_.gamma = g;
                control_->SetGamma(toneFactorToFilter(g), BAYERTORGB_TONE_SELECTOR);
                setText(window, IDC_GAMMA_READOUT, "%.2f", g);
                break;
            }
            case IDC_CONTRAST: {
                const double d = contrastReadoutFromPosition(p);
                const double c = contrastFromReadout(d);
                if (c == current_.contrast)
                    return;
                current_.contrast = c;
                control_->SetContrast(toneFactorToFilter(c), BAYERTORGB_TONE_SELECTOR);
                setText(window, IDC_CONTRAST_READOUT, "%.2f", d);
                break;
            }
            case IDC_BRIGHTNESS: {
                const int32_t b = brightnessFromPosition(p);
                if (b == current_.brightness)
                    return;
                current_.brightness = b;
                control_->SetBrightness(brightnessToFilter(b), BAYERTORGB_TONE_SELECTOR);
                setText(window, IDC_BRIGHTNESS_READOUT, p - 100);
                break;
            }
            default:
                return;
        }
        changed_ = true;
    }

    // The baseline and the changed flag stay: closing afterwards sends the baseline, which
    // recreates a full tone record in the filter.
    void reset(HWND window) {
        current_ = ToneValues{};
        refresh(window);
        if (control_)
            control_->SetToneTable(nullptr, 0, BAYERTORGB_TONE_SELECTOR);
    }

    static INT_PTR onReceiveMessage(void* owner, HWND window, UINT message, WPARAM wParam,
                                    LPARAM lParam) {
        TonePage& page = self(owner);
        switch (message) {
            case WM_INITDIALOG:
                page.initDialog(window);
                return TRUE;
            case WM_HSCROLL:
                page.moved(window, reinterpret_cast<HWND>(lParam));
                return FALSE;
            case WM_COMMAND:
                if (LOWORD(wParam) == IDC_TONE_RESET && HIWORD(wParam) == BN_CLICKED)
                    page.reset(window);
                return TRUE;
        }
        return platform::PropertyPage::defaultMessage(window, message, wParam, lParam);
    }

    static void destroy(void* owner) { delete &self(owner); }

    static constexpr platform::PropertyPageHooks kHooks = {
        .OnConnect = onConnect,
        .OnDisconnect = onDisconnect,
        .OnActivate = nullptr,
        .OnDeactivate = nullptr,
        .OnApplyChanges = onApplyChanges,
        .OnReceiveMessage = onReceiveMessage,
        .Apply = apply,
        .Destroy = destroy,
    };

    platform::PropertyPage page_;
    ControlLink control_;
    ToneValues current_;
    FilterTone baseline_;
    bool loaded_ = false;
    bool changed_ = false;
};

}  // namespace

IUnknown* createTonePage(IUnknown* outer, HRESULT* result) {
    return platform::createInstance<TonePage>(outer, result);
}

}  // namespace vobx::pages

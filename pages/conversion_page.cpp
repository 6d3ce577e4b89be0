// The conversion page: demosaic method, correction matrix and the two flips. Every click goes
// to the filter at once; the page keeps no pending state and applies nothing of its own. The
// values are read on connect and not refreshed while the page lives, so the flip toggles start
// from the values read then.

#include <windows.h>

#include <array>

#include "pages/control_link.h"
#include "pages/pages.h"
#include "pages/resource.h"
#include "platform/property_page.h"

namespace vobx::pages {
namespace {

struct ButtonValue {
    int id;
    LONG value;
};

// Each table is searched both ways: buttonOf for a value read from the filter, valueOf for a
// clicked id. The ids do not follow the values (value 0 is 1010, value 1 is 1008), so one cannot
// be computed from the other.
constexpr std::array<ButtonValue, 3> kMethodButtons = {{
    {IDC_METHOD_NONE, 0},
    {IDC_METHOD_FAST, 1},
    {IDC_METHOD_HIGH_QUALITY, 2},
}};

// The last id breaks the run: 1011 minus 1002 would give 9 where the value is 6.
constexpr std::array<ButtonValue, 7> kMatrixButtons = {{
    {IDC_MATRIX_NONE, 0},
    {IDC_MATRIX_FLUORESCENT, 1},
    {IDC_MATRIX_DAYLIGHT, 2},
    {IDC_MATRIX_INCANDESCENT, 3},
    {IDC_MATRIX_XENON_FLASH, 4},
    {IDC_MATRIX_HALOGEN, 5},
    {IDC_MATRIX_LED, 6},
}};

// The button that shows value, or 0 when none does.
template <size_t n>
int buttonOf(const std::array<ButtonValue, n>& buttons, LONG value) {
    for (const ButtonValue& button : buttons)
        if (button.value == value)
            return button.id;
    return 0;
}

// Returns a pointer because 0 is a real setting in both tables; nullptr means id belongs to
// another group.
template <size_t n>
const ButtonValue* valueOf(const std::array<ButtonValue, n>& buttons, int id) {
    for (const ButtonValue& button : buttons)
        if (button.id == id)
            return &button;
    return nullptr;
}

class ConversionPage {
  public:
    IUnknown* inner() { return page_.inner(); }

  private:
    friend IUnknown* platform::createInstance<ConversionPage>(IUnknown*, HRESULT*);

    // self() casts the hooks' owner pointer straight back to ConversionPage, so the pointer passed
    // here must be this object.
    explicit ConversionPage(IUnknown* outer)
        : page_(outer, kHooks, this, IDD_CONVERSION_PAGE, IDS_CONVERSION_PAGE_TITLE) {
        platform::PropertyPage::initCommonControls();
    }

    static ConversionPage& self(void* owner) { return *static_cast<ConversionPage*>(owner); }

    static HRESULT onConnect(void* owner, IUnknown* object) {
        ConversionPage& page = self(owner);
        const HRESULT hr = page.control_.connect(object, IID_IBayerToRgbControl4);
        if (FAILED(hr))
            return hr;
        // Reached only with a link held, as operator-> does no null check. After a failed connect
        // the fields keep their earlier values.
        page.control_->GetCorrectionMatrix(&page.matrixIndex_);
        page.control_->GetDemosaicingMethod(&page.method_);
        page.control_->GetFlip(&page.flipX_, &page.flipY_);
        return S_OK;
    }

    static HRESULT onDisconnect(void* owner) { return self(owner).control_.disconnect(); }

    static void checkButton(HWND window, int id) {
        if (id != 0)
            CheckDlgButton(window, id, BST_CHECKED);
    }

    // Expects a newly created dialog: it sets checks and clears none.
    void initDialog(HWND window) const {
        checkButton(window, buttonOf(kMethodButtons, method_));
        checkButton(window, buttonOf(kMatrixButtons, matrixIndex_));
        if (flipX_)
            CheckDlgButton(window, IDC_FLIP_X, BST_CHECKED);
        if (flipY_)
            CheckDlgButton(window, IDC_FLIP_Y, BST_CHECKED);
    }

    // Without a control reference a click only toggles the stored flip.
    void clicked(int id) {
        if (const ButtonValue* method = valueOf(kMethodButtons, id)) {
            if (control_)
                control_->SetDemosaicingMethod(method->value);
        } else if (const ButtonValue* matrix = valueOf(kMatrixButtons, id)) {
            if (control_)
                control_->SetCorrectionMatrix(matrix->value);
        } else if (id == IDC_FLIP_X || id == IDC_FLIP_Y) {
            // SetFlip takes both axes, so the untouched one is resent from its stored copy: with X
            // 0 and Y 1, a click on X sends 1, 1. The toggle works on the stored value, not on the
            // button's check state, and turns any nonzero value into 0.
            LONG& flip = id == IDC_FLIP_X ? flipX_ : flipY_;
            flip = !flip;
            if (control_)
                control_->SetFlip(flipX_, flipY_);
        }
    }

    static INT_PTR onReceiveMessage(void* owner, HWND window, UINT message, WPARAM wParam,
                                    LPARAM lParam) {
        ConversionPage& page = self(owner);
        switch (message) {
            case WM_INITDIALOG:
                page.initDialog(window);
                return TRUE;
            case WM_COMMAND:
                // The high word is the notification code, the low word the control id. Other
                // notifications also end here and do not reach defaultMessage.
                if (HIWORD(wParam) == BN_CLICKED)
                    page.clicked(LOWORD(wParam));
                return TRUE;
            case WM_DESTROY:
                return TRUE;
        }
        return platform::PropertyPage::defaultMessage(window, message, wParam, lParam);
    }

    // Ends the whole object, page_ and any held control reference included, so nothing may use
    // owner afterwards.
    static void destroy(void* owner) { delete &self(owner); }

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

    // Declared first, so it is built before control_ and destroyed after it, once the control
    // reference is released.
    platform::PropertyPage page_;
    ControlLink control_;
    // -1 is in neither table, so while no value has been read buttonOf gives 0 and no button is
    // checked.
    LONG matrixIndex_ = -1;
    LONG method_ = -1;
    LONG flipX_ = 0;
    LONG flipY_ = 0;
};

}  // namespace

IUnknown* createConversionPage(IUnknown* outer, HRESULT* result) {
    return platform::createInstance<ConversionPage>(outer, result);
}

}  // namespace vobx::pages

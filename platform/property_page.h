#pragma once
// The dialog-based property-page base: IPropertyPage around a dialog template from the module's
// resources. A page holds a PropertyPage, fills a constant PropertyPageHooks table and passes
// itself as the owner pointer. The base calls
//   OnConnect / OnDisconnect     from SetObjects with one object / with none
//   OnActivate / OnDeactivate    after the dialog is created / before it is destroyed
//   OnApplyChanges               from Apply when the page is dirty (success clears the dirty flag)
//   OnReceiveMessage             for every message of the dialog, WM_INITDIALOG included
// Pages live on the thread of the frame that shows them, so the base takes no lock.

#include <windows.h>

#include <ocidl.h>

#include "platform/com.h"

namespace vobx::platform {

struct PropertyPageHooks {
    HRESULT (*OnConnect)(void* owner, IUnknown* object);
    HRESULT (*OnDisconnect)(void* owner);
    HRESULT (*OnActivate)(void* owner);
    HRESULT (*OnDeactivate)(void* owner);
    HRESULT (*OnApplyChanges)(void* owner);
    // The dialog procedure's result; a page passes what it does not handle to
    // PropertyPage::defaultMessage.
    INT_PTR(*OnReceiveMessage)
    (void* owner, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Replaces IPropertyPage::Apply for a page that does more than the base; it calls
    // PropertyPage::applyChanges for the base's part. Optional.
    HRESULT (*Apply)(void* owner);
    void (*Destroy)(void* owner);
};

class PropertyPage final : public UnknownBase, public IPropertyPage {
  public:
    // dialogId: the DIALOG resource; titleId: the STRINGTABLE entry of the tab title.
    PropertyPage(IUnknown* outer, const PropertyPageHooks& hooks, void* owner, int dialogId,
                 int titleId);
    ~PropertyPage() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return outer()->QueryInterface(iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return outer()->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return outer()->Release(); }

    HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override;
    HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL modal) override;
    HRESULT STDMETHODCALLTYPE Deactivate() override;
    HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override;
    HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override;
    HRESULT STDMETHODCALLTYPE Show(UINT command) override;
    HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) override;
    HRESULT STDMETHODCALLTYPE IsPageDirty() override;
    HRESULT STDMETHODCALLTYPE Apply() override;
    HRESULT STDMETHODCALLTYPE Help(LPCOLESTR helpDirectory) override;
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* message) override;

    // The base's Apply: E_UNEXPECTED without objects or site, then OnApplyChanges if dirty.
    HRESULT applyChanges();
    // Marks the page changed and tells the site, which enables the frame's Apply button.
    void setDirty();
    bool isDirty() const { return dirty_; }
    HWND window() const { return window_; }
    IPropertyPageSite* site() const { return site_; }
    static INT_PTR defaultMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Registers the common-control classes (trackbars among them) for pages that use them.
    static void initCommonControls();

  private:
    HRESULT queryOwnInterface(REFIID iid, void** out) override;
    void destroy() override;
    static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    const PropertyPageHooks& hooks_;
    void* const owner_;
    const int dialogId_;
    const int titleId_;
    IPropertyPageSite* site_ = nullptr;
    HWND window_ = nullptr;
    bool objectSet_ = false;
    bool dirty_ = false;
};

}  // namespace vobx::platform

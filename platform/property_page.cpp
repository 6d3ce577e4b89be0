/*
 * Adapts a dialog resource to the COM property-page protocol and leaves the page's own work to a
 * table of callbacks. The frame hands over a site and an object, Activate creates the dialog, and
 * dialogProc finds the page again through a pointer stored in the window. The window, site, object
 * and dirty state persist between calls, and several methods answer E_UNEXPECTED when called out
 * of order. A change goes from setDirty to the site, then through Apply to the owner's hook.
 */
#include "platform/property_page.h"

#include <commctrl.h>

namespace vobx::platform {

// The hook table is kept by reference and the owner as a bare pointer, so both must stay valid for
// as long as the page uses them.
PropertyPage::PropertyPage(IUnknown* outer, const PropertyPageHooks& hooks, void* owner,
                           int dialogId, int titleId)
    : UnknownBase(outer), hooks_(hooks), owner_(owner), dialogId_(dialogId), titleId_(titleId) {}

PropertyPage::~PropertyPage() {
    // Covers a page destroyed while still active; OnDeactivate does not run on this path.
    if (window_)
        DestroyWindow(window_);
    if (site_)
        site_->Release();
}

HRESULT PropertyPage::queryOwnInterface(REFIID iid, void** out) {
    if (iid == IID_IPropertyPage)
        return giveInterface(static_cast<IPropertyPage*>(this), out);
    return E_NOINTERFACE;
}

// Nothing is deleted here; disposal is left to the owner. Destroy is the one hook called without a
// null check, so every table must fill it.
void PropertyPage::destroy() {
    hooks_.Destroy(owner_);
}

void PropertyPage::initCommonControls() {
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
}

// FALSE tells the dialog manager that the message was not handled, so it does its default
// processing.
INT_PTR PropertyPage::defaultMessage(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

INT_PTR CALLBACK PropertyPage::dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    PropertyPage* page = nullptr;
    if (message == WM_INITDIALOG) {
        page = reinterpret_cast<PropertyPage*>(lParam);
        // Later messages do not carry the pointer, so the window keeps it. Messages that arrive
        // before WM_INITDIALOG, such as WM_SETFONT, read zero there and go to defaultMessage.
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        // The page sees its window from its first message on.
        if (page)
            page->window_ = window;
    } else {
        page = reinterpret_cast<PropertyPage*>(GetWindowLongPtrW(window, DWLP_USER));
    }
    // A dialog created only to be measured (GetPageInfo) has no page.
    if (!page || !page->hooks_.OnReceiveMessage)
        return defaultMessage(window, message, wParam, lParam);
    return page->hooks_.OnReceiveMessage(page->owner_, window, message, wParam, lParam);
}

HRESULT STDMETHODCALLTYPE PropertyPage::SetPageSite(IPropertyPageSite* site) {
    if (site) {
        // A second site is refused until the first is cleared with null; overwriting it would leak
        // its reference.
        if (site_)
            return E_UNEXPECTED;
        site->AddRef();
        site_ = site;
        return S_OK;
    }
    if (!site_)
        return E_UNEXPECTED;
    site_->Release();
    site_ = nullptr;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PropertyPage::Activate(HWND parent, LPCRECT rect, BOOL) {
    if (!rect)
        return E_POINTER;
    if (window_)
        return E_UNEXPECTED;
    const HWND window = CreateDialogParamW(moduleHandle(), MAKEINTRESOURCEW(dialogId_), parent,
                                           dialogProc, reinterpret_cast<LPARAM>(this));
    if (!window)
        return E_OUTOFMEMORY;
    window_ = window;
    if (hooks_.OnActivate) {
        const HRESULT hr = hooks_.OnActivate(owner_);
        if (FAILED(hr)) {
            // A refused activation is undone, so Activate can be called again. OnDeactivate is not
            // called for it.
            DestroyWindow(window_);
            window_ = nullptr;
            return hr;
        }
    }
    Move(rect);
    return Show(SW_SHOWNORMAL);
}

HRESULT STDMETHODCALLTYPE PropertyPage::Deactivate() {
    if (!window_)
        return E_UNEXPECTED;
    if (hooks_.OnDeactivate) {
        const HRESULT hr = hooks_.OnDeactivate(owner_);
        // A failing hook keeps the dialog open and the page active.
        if (FAILED(hr))
            return hr;
    }
    DestroyWindow(window_);
    // Cleared after the destruction, so a hook handling WM_DESTROY can still read the handle
    // through window().
    window_ = nullptr;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PropertyPage::GetPageInfo(PROPPAGEINFO* info) {
    if (!info)
        return E_POINTER;
    // The frame sizes the page from the template: measure a throwaway copy of the dialog.
    const HWND probe = CreateDialogParamW(moduleHandle(), MAKEINTRESOURCEW(dialogId_),
                                          GetDesktopWindow(), dialogProc, 0);
    if (!probe)
        return E_FAIL;
    RECT bounds = {};
    GetWindowRect(probe, &bounds);
    DestroyWindow(probe);

    const wchar_t* title = nullptr;
    // With a buffer size of 0, LoadStringW returns a pointer into the read-only resource, without
    // a guaranteed terminator. Hence the copy: a 7-character title allocates 16 bytes, copies 14
    // and adds the terminator. A missing string has length 0 and yields an empty title.
    const int length = LoadStringW(moduleHandle(), titleId_, reinterpret_cast<LPWSTR>(&title), 0);
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((length + 1) * sizeof(wchar_t)));
    if (!copy)
        return E_OUTOFMEMORY;
    if (length > 0)
        CopyMemory(copy, title, length * sizeof(wchar_t));
    copy[length] = L'\0';

    info->cb = sizeof(PROPPAGEINFO);
    info->pszTitle = copy;
    info->size.cx = bounds.right - bounds.left;
    info->size.cy = bounds.bottom - bounds.top;
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PropertyPage::SetObjects(ULONG count, IUnknown** objects) {
    if (count == 1) {
        if (!objects || !objects[0])
            return E_POINTER;
        const HRESULT hr = hooks_.OnConnect ? hooks_.OnConnect(owner_, objects[0]) : S_OK;
        // A rejected object counts as none, so applyChanges refuses to run until a later
        // connection succeeds.
        objectSet_ = SUCCEEDED(hr);
        return hr;
    }
    if (count == 0) {
        // Cleared before the hook runs, so the page has no object even if OnDisconnect fails.
        objectSet_ = false;
        return hooks_.OnDisconnect ? hooks_.OnDisconnect(owner_) : S_OK;
    }
    return E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE PropertyPage::Show(UINT command) {
    if (!window_)
        return E_UNEXPECTED;
    if (command != SW_SHOW && command != SW_SHOWNORMAL && command != SW_HIDE)
        return E_INVALIDARG;
    ShowWindow(window_, command);
    InvalidateRect(window_, nullptr, TRUE);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PropertyPage::Move(LPCRECT rect) {
    if (!rect)
        return E_POINTER;
    if (!window_)
        return E_UNEXPECTED;
    // MoveWindow wants a size, not a corner: left 10 and right 310 give a width of 300.
    MoveWindow(window_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
               TRUE);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PropertyPage::IsPageDirty() {
    // S_FALSE is also a success code, so callers must compare with S_OK rather than use SUCCEEDED.
    return dirty_ ? S_OK : S_FALSE;
}

HRESULT PropertyPage::applyChanges() {
    if (!objectSet_ || !site_)
        return E_UNEXPECTED;
    if (!dirty_)
        return S_OK;
    const HRESULT hr = hooks_.OnApplyChanges ? hooks_.OnApplyChanges(owner_) : S_OK;
    // After a failure the page stays dirty, so the changes can be applied again.
    if (SUCCEEDED(hr))
        dirty_ = false;
    return hr;
}

HRESULT STDMETHODCALLTYPE PropertyPage::Apply() {
    return hooks_.Apply ? hooks_.Apply(owner_) : applyChanges();
}

// Without a site the flag is still recorded, but nobody is told.
void PropertyPage::setDirty() {
    dirty_ = true;
    if (site_)
        site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

HRESULT STDMETHODCALLTYPE PropertyPage::Help(LPCOLESTR) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE PropertyPage::TranslateAccelerator(MSG*) {
    return E_NOTIMPL;
}

}  // namespace vobx::platform

/*
 * Lets a caller act on each tab of a modal frame, although the call that opens it returns only
 * after it closes. visitPropertyFrame fills gRun and sets the hook, watch recognises the frame and
 * starts the timer, and drive walks the tabs and closes the frame. They share state only through
 * gRun, so a visit must not open another frame this way.
 */
#include "tools/page_preview/property_frame.h"

#include <commctrl.h>
#include <olectl.h>

namespace vobx::tools {
namespace {

// The frame being driven; the hook and the timer callback take no argument of ours. One frame
// at a time, on the thread that opened it.
struct FrameRun {
    HHOOK hook = nullptr;
    HWND frame = nullptr;
    // Borrowed from the caller, whose call outlasts the frame.
    const TabVisit* visit = nullptr;
    bool failed = false;
};
FrameRun gRun;

void visitTabs(HWND frame) {
    const HWND tabs = FindWindowExW(frame, nullptr, WC_TABCONTROLW, nullptr);
    const int count = TabCtrl_GetItemCount(tabs);
    for (int i = 0; i < count; ++i) {
        wchar_t title[64] = {};
        TCITEMW item = {};
        item.mask = TCIF_TEXT;
        item.pszText = title;
        item.cchTextMax = 64;
        SendMessageW(tabs, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
        TabCtrl_SetCurSel(tabs, i);
        // Setting the selection from code sends no TCN_SELCHANGE, so the frame would keep showing
        // the old page.
        NMHDR change = {tabs, static_cast<UINT_PTR>(GetDlgCtrlID(tabs)),
                        static_cast<UINT>(TCN_SELCHANGE)};
        SendMessageW(frame, WM_NOTIFY, change.idFrom, reinterpret_cast<LPARAM>(&change));
        // RDW_UPDATENOW paints before the call returns, so the visit finds the new page drawn.
        RedrawWindow(frame, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        (*gRun.visit)(frame, i, title);
    }
}

// Runs inside the frame's message loop, which no exception may cross: the frame is closed
// whatever the visit does.
void CALLBACK drive(HWND, UINT, UINT_PTR timer, DWORD) {
    // A timer repeats until killed, and a visit that pumps messages could start the walk again.
    KillTimer(nullptr, timer);
    const HWND frame = gRun.frame;
    try {
        visitTabs(frame);
    } catch (...) {
        gRun.failed = true;
    }
    if (const HWND cancel = GetDlgItem(frame, IDCANCEL))
        SendMessageW(cancel, BM_CLICK, 0, 0);
    else
        PostMessageW(frame, WM_CLOSE, 0, 0);
}

LRESULT CALLBACK watch(int code, WPARAM wParam, LPARAM lParam) {
    // Windows without a tab control are ignored, and once the frame is known no second timer
    // starts.
    if (code == HCBT_ACTIVATE && !gRun.frame) {
        const HWND window = reinterpret_cast<HWND>(wParam);
        if (FindWindowExW(window, nullptr, WC_TABCONTROLW, nullptr)) {
            gRun.frame = window;
            SetTimer(nullptr, 0, 0, drive);
        }
    }
    return CallNextHookEx(gRun.hook, code, wParam, lParam);
}

}  // namespace

HRESULT visitPropertyFrame(HWND owner, IUnknown* object, const std::vector<CLSID>& pages,
                           const TabVisit& visit) {
    gRun = {};
    gRun.visit = &visit;
    gRun.hook = SetWindowsHookExW(WH_CBT, watch, nullptr, GetCurrentThreadId());
    if (!gRun.hook)
        return HRESULT_FROM_WIN32(GetLastError());
    const HRESULT hr = OleCreatePropertyFrame(
        owner, 0, 0, L"Bayer To RGB", 1, &object, static_cast<ULONG>(pages.size()),
        const_cast<CLSID*>(pages.data()), LOCALE_USER_DEFAULT, 0, nullptr);
    UnhookWindowsHookEx(gRun.hook);
    const bool failed = gRun.failed;
    gRun = {};
    // An error from the frame itself takes precedence over a failed visit.
    return SUCCEEDED(hr) && failed ? E_FAIL : hr;
}

HWND shownDialogWith(HWND parent, int id) {
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child))
            continue;
        // GetDlgItem sees direct children only, hence the recursion; a hidden window is skipped
        // with all it contains.
        if (GetDlgItem(child, id))
            return child;
        if (const HWND inner = shownDialogWith(child, id))
            return inner;
    }
    return nullptr;
}

}  // namespace vobx::tools

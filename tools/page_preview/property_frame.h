#pragma once
// Drives the system property frame from inside its own modal loop, for programs and tests that
// open it and need to see each page: a hook on the calling thread sees the frame activate and
// starts a zero-delay timer, whose callback runs once the frame has settled. It selects each tab
// as a click on it would (the selection, then the tab control's TCN_SELCHANGE notification),
// hands the frame to visit, and closes the frame with its Cancel button.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace vobx::tools {

// Called for each tab with the frame window, the tab's index and its title, its page on show.
using TabVisit = std::function<void(HWND frame, int index, const std::wstring& title)>;

// OleCreatePropertyFrame over object with the given pages, owned by owner; its result, or E_FAIL
// when a visit threw.
HRESULT visitPropertyFrame(HWND owner, IUnknown* object, const std::vector<CLSID>& pages,
                           const TabVisit& visit);

// The visible window inside parent that holds a child with the given identifier (the page
// dialog on show that has that control), or nullptr.
HWND shownDialogWith(HWND parent, int id);

}  // namespace vobx::tools

#pragma once
// What the page tests share: one frame window for the whole program, the pages created through
// COM and hosted by a page site, and the real window messages a user's clicks and trackbar
// moves send.

#include <windows.h>

#include <ocidl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/pages/fake_control.h"
#include "tests/support/windows/support.h"

namespace vobx::test {

// A page of the module, created through COM; fails the test when it cannot be.
IPropertyPage* createPage(REFCLSID clsid);

// The suite's frame window that hosts the pages' dialogs.
HWND frameWindow();

// Site, objects and dialog of one page: open() connects the page to object and shows its
// dialog in the frame; close() hides it and disconnects, as the property frame does.
class HostedPage {
  public:
    HostedPage(REFCLSID clsid, TestSite& site);
    ~HostedPage();
    HostedPage(const HostedPage&) = delete;
    HostedPage& operator=(const HostedPage&) = delete;

    HRESULT connect(IUnknown* object);
    // Creates the dialog; returns it, or nullptr with a test failure.
    HWND activate();
    void deactivate();
    HRESULT disconnect();
    HWND open(IUnknown* object);
    void close();

    IPropertyPage* page() const { return page_; }
    HWND dialog() const { return dialog_; }
    HWND item(int id) const { return GetDlgItem(dialog_, id); }

  private:
    IPropertyPage* page_ = nullptr;
    HWND dialog_ = nullptr;
    bool connected_ = false;
};

// A user's click on a button: BM_CLICK, which the button answers with its BN_CLICKED
// notification to the dialog.
void click(HWND dialog, int id);
// A trackbar move: the new position, then the scroll notification the trackbar sends its parent.
void moveTrackbar(HWND dialog, int id, int position);
bool isChecked(HWND dialog, int id);
int trackbarPosition(HWND dialog, int id);
int trackbarMax(HWND dialog, int id);
std::string itemText(HWND dialog, int id);
std::vector<std::string> calls(std::initializer_list<const char*> expected);

// One control of a dialog template as the page's dialog holds it.
struct TemplateControl {
    int id;  // -1 for a control without one
    const wchar_t* className;
    const wchar_t* text;
    RECT units;   // left, top, width, height in dialog units
    DWORD style;  // the style bits that must be set, besides WS_CHILD and WS_VISIBLE
};
// The dialog's children, in their stored order, match the table: identifier, class, text,
// position and size after the dialog's own unit conversion, and style.
void expectLayout(HWND dialog, const std::vector<TemplateControl>& controls);

}  // namespace vobx::test

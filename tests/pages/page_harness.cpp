/*
 * Creates property pages through COM and drives them as a property frame does: site first, then
 * the objects, then the dialog inside one shared top-level window. HostedPage remembers whether
 * objects and a dialog are present, so its destructor undoes what is still open in the reverse
 * order and checks that the last reference goes. The free functions send messages to the controls
 * of that dialog or read them back, and expectLayout compares its children with a table. Failed
 * checks are recorded as test failures, not returned, so callers still have to test for null.
 */
#include "tests/pages/page_harness.h"

#include <commctrl.h>

namespace vobx::test {

// The caller owns the one reference returned. EXPECT_EQ does not leave the function, so a failed
// creation comes back as null.
IPropertyPage* createPage(REFCLSID clsid) {
    IPropertyPage* page = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                               reinterpret_cast<void**>(&page)),
              S_OK);
    return page;
}

HWND frameWindow() {
    // One window for the program: destroying a shown top-level window takes Wine about two
    // seconds on a display without a window manager.
    static const HWND frame = [] {
        WNDCLASSW frameClass = {};
        frameClass.lpfnWndProc = DefWindowProcW;
        frameClass.hInstance = GetModuleHandleW(nullptr);
        frameClass.lpszClassName = L"VobxPageTestFrame";
        RegisterClassW(&frameClass);
        return CreateWindowExW(0, L"VobxPageTestFrame", L"Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                               0, 0, 640, 400, nullptr, nullptr, GetModuleHandleW(nullptr),
                               nullptr);
    }();
    return frame;
}

// The site is set before objects or dialog. Apart from the destructor, the methods that talk to
// the page need its creation to have succeeded.
HostedPage::HostedPage(REFCLSID clsid, TestSite& site) : page_(createPage(clsid)) {
    if (page_) {
        EXPECT_EQ(page_->SetPageSite(&site), S_OK);
    }
}

HostedPage::~HostedPage() {
    if (!page_)
        return;
    // The dialog goes first, while its objects are still connected; the site is taken away last.
    if (dialog_)
        deactivate();
    if (connected_)
        disconnect();
    EXPECT_EQ(page_->SetPageSite(nullptr), S_OK);
    // A count of zero shows that nothing else still holds the page.
    EXPECT_EQ(page_->Release(), 0u);
}

HRESULT HostedPage::connect(IUnknown* object) {
    const HRESULT hr = page_->SetObjects(1, &object);
    // A refused object leaves nothing for the destructor to disconnect.
    connected_ = SUCCEEDED(hr);
    return hr;
}

HWND HostedPage::activate() {
    PROPPAGEINFO info = {};
    EXPECT_EQ(page_->GetPageInfo(&info), S_OK);
    // GetPageInfo allocates the title for the caller; just the size is needed here.
    CoTaskMemFree(info.pszTitle);
    const RECT place = {8, 8, 8 + info.size.cx, 8 + info.size.cy};
    EXPECT_EQ(page_->Activate(frameWindow(), &place, FALSE), S_OK);
    // IPropertyPage does not hand out its dialog, so the frame's first child is taken. This holds
    // while one page at a time is active.
    dialog_ = GetWindow(frameWindow(), GW_CHILD);
    EXPECT_NE(dialog_, nullptr);
    return dialog_;
}

void HostedPage::deactivate() {
    EXPECT_EQ(page_->Deactivate(), S_OK);
    dialog_ = nullptr;
}

HRESULT HostedPage::disconnect() {
    // Cleared before the call, so that the destructor does not try again when SetObjects fails.
    connected_ = false;
    return page_->SetObjects(0, nullptr);
}

HWND HostedPage::open(IUnknown* object) {
    EXPECT_EQ(connect(object), S_OK);
    return activate();
}

void HostedPage::close() {
    deactivate();
    EXPECT_EQ(disconnect(), S_OK);
}

void click(HWND dialog, int id) {
    const HWND button = GetDlgItem(dialog, id);
    ASSERT_NE(button, nullptr) << id;
    SendMessageW(button, BM_CLICK, 0, 0);
}

void moveTrackbar(HWND dialog, int id, int position) {
    const HWND trackbar = GetDlgItem(dialog, id);
    ASSERT_NE(trackbar, nullptr) << id;
    // TBM_SETPOS moves the thumb without telling the parent, so the scroll message has to follow
    // it. The position travels in the high word of wParam, which has 16 bits.
    SendMessageW(trackbar, TBM_SETPOS, TRUE, position);
    SendMessageW(dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, position),
                 reinterpret_cast<LPARAM>(trackbar));
}

bool isChecked(HWND dialog, int id) {
    return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

int trackbarPosition(HWND dialog, int id) {
    return static_cast<int>(SendDlgItemMessageW(dialog, id, TBM_GETPOS, 0, 0));
}

int trackbarMax(HWND dialog, int id) {
    return static_cast<int>(SendDlgItemMessageW(dialog, id, TBM_GETRANGEMAX, 0, 0));
}

std::string itemText(HWND dialog, int id) {
    char text[128] = {};
    GetDlgItemTextA(dialog, id, text, sizeof(text));
    return text;
}

std::vector<std::string> calls(std::initializer_list<const char*> expected) {
    return std::vector<std::string>(expected.begin(), expected.end());
}

void expectLayout(HWND dialog, const std::vector<TemplateControl>& controls) {
    HWND child = GetWindow(dialog, GW_CHILD);
    for (const TemplateControl& control : controls) {
        ASSERT_NE(child, nullptr) << "missing " << control.id;
        const std::wstring what = std::wstring(control.className) + L" " + control.text;
        // A template identifier of 0xFFFF may read back as 65535; as a SHORT it is the table's -1.
        EXPECT_EQ(static_cast<int>(static_cast<SHORT>(GetDlgCtrlID(child))), control.id)
            << testing::PrintToString(what);
        wchar_t className[64] = {};
        GetClassNameW(child, className, 64);
        EXPECT_EQ(lstrcmpiW(className, control.className), 0) << testing::PrintToString(what);
        wchar_t text[64] = {};
        GetWindowTextW(child, text, 64);
        EXPECT_STREQ(text, control.text);
        // The dialog manager converts the origin and the size each on its own.
        RECT expected = control.units;
        MapDialogRect(dialog, &expected);
        RECT actual = {};
        GetWindowRect(child, &actual);
        // A null source window means screen coordinates; the two points are the corners of the
        // rectangle.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&actual), 2);
        EXPECT_EQ(actual.left, expected.left) << testing::PrintToString(what);
        EXPECT_EQ(actual.top, expected.top) << testing::PrintToString(what);
        // units holds a width and a height in right and bottom, so these are compared with
        // differences.
        EXPECT_EQ(actual.right - actual.left, expected.right) << testing::PrintToString(what);
        EXPECT_EQ(actual.bottom - actual.top, expected.bottom) << testing::PrintToString(what);
        const auto style = static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE));
        // Just the listed bits must be set; further style bits pass.
        EXPECT_EQ(style & control.style, control.style)
            << testing::PrintToString(what) << std::hex << " style " << style;
        child = GetWindow(child, GW_HWNDNEXT);
    }
    EXPECT_EQ(child, nullptr) << "more controls than the template lists";
}

}  // namespace vobx::test

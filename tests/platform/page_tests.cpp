// The property-page base driven through a page site of the tests' own, under a virtual display:
// the test module's page shows its dialog, reports dirty through the site and applies.

#include <windows.h>

#include <commctrl.h>
#include <ocidl.h>
#include <olectl.h>

#include <vector>

#include "tests/platform/module/resource.h"
#include "tests/platform/module/test_ids.h"
#include "tests/platform/test_module.h"
#include "tests/support/windows/support.h"

namespace vobx::test {
namespace {

// Gives each test a new page, filter and site, while the frame is shared and must be left without
// child windows.
class PageTest : public ::testing::Test {
  protected:
    // One frame window for the suite: destroying a shown top-level window takes Wine about two
    // seconds on a display without a window manager.
    static void SetUpTestSuite() {
        WNDCLASSW frameClass = {};
        frameClass.lpfnWndProc = DefWindowProcW;
        frameClass.hInstance = GetModuleHandleW(nullptr);
        frameClass.lpszClassName = L"VobxTestFrame";
        RegisterClassW(&frameClass);
        // The frame has to be visible itself, because IsWindowVisible is true for the dialog only
        // when its parents are visible too.
        frame_ = CreateWindowExW(0, L"VobxTestFrame", L"Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                                 0, 480, 320, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    static void TearDownTestSuite() {
        if (frame_)
            DestroyWindow(frame_);
        frame_ = nullptr;
    }

    // A failed assertion ends SetUp early and leaves the later pointers null, which TearDown
    // allows for.
    void SetUp() override {
        ASSERT_NE(frame_, nullptr);
        ASSERT_EQ(CoCreateInstance(kTestPageClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                   reinterpret_cast<void**>(&page_)),
                  S_OK);
        ASSERT_EQ(CoCreateInstance(kPassThroughClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&filter_)),
                  S_OK);
        ASSERT_EQ(filter_->QueryInterface(kTestSettingIid, reinterpret_cast<void**>(&setting_)),
                  S_OK);
    }

    // The setting interface is a reference on the filter, so it goes first. The filter goes last,
    // so that its final count of zero also shows that the page kept no hold on it.
    void TearDown() override {
        if (setting_)
            setting_->Release();
        if (page_) {
            EXPECT_EQ(page_->Release(), 0u);
        }
        if (filter_) {
            EXPECT_EQ(filter_->Release(), 0u);
        }
        // Only the fixture's own reference may remain; a higher count means that the page still
        // holds its site.
        EXPECT_EQ(site_.refs, 1u);
    }

    // Reads the value from the filter rather than the page, so it shows what Apply really
    // delivered. The starting -1 is none of the transform modes.
    LONG filterValue() {
        LONG value = -1;
        EXPECT_EQ(setting_->GetValue(&value), S_OK);
        return value;
    }

    static inline HWND frame_ = nullptr;
    IPropertyPage* page_ = nullptr;
    IUnknown* filter_ = nullptr;
    ITestSetting* setting_ = nullptr;
    TestSite site_;
};

TEST_F(PageTest, ShowsItsDialogReportsDirtyAndApplies) {
    // Set before the page connects and different from mode 0, so that the trackbar position below
    // can only come from reading the filter.
    ASSERT_EQ(setting_->SetValue(kSkipOddFrames), S_OK);
    ASSERT_EQ(page_->SetPageSite(&site_), S_OK);
    // A site can't be replaced directly; it has to be cleared with null first.
    EXPECT_EQ(page_->SetPageSite(&site_), E_UNEXPECTED);
    EXPECT_EQ(page_->Apply(), E_UNEXPECTED);  // no object yet
    // The later checks compare with this count, as the fixture already holds more than one
    // reference.
    const ULONG filterRefs = refCount(filter_);
    ASSERT_EQ(page_->SetObjects(1, &filter_), S_OK);
    EXPECT_EQ(refCount(filter_), filterRefs + 1);

    PROPPAGEINFO info = {};
    ASSERT_EQ(page_->GetPageInfo(&info), S_OK);
    EXPECT_STREQ(info.pszTitle, L"Test page");
    EXPECT_GT(info.size.cx, info.size.cy);  // the template is 160 x 60 dialog units
    EXPECT_GT(info.size.cy, 0);
    // GetPageInfo allocates the title and the caller frees it.
    CoTaskMemFree(info.pszTitle);

    const RECT place = {10, 10, 10 + info.size.cx, 10 + info.size.cy};
    ASSERT_EQ(page_->Activate(frame_, &place, FALSE), S_OK);
    // The frame has no other children, so its first child is the page's dialog.
    const HWND dialog = GetWindow(frame_, GW_CHILD);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(IsWindowVisible(dialog));
    const HWND trackbar = GetDlgItem(dialog, IDC_TEST_TRACKBAR);
    const HWND check = GetDlgItem(dialog, IDC_TEST_CHECK);
    ASSERT_NE(trackbar, nullptr);
    ASSERT_NE(check, nullptr);
    wchar_t className[64] = {};
    GetClassNameW(trackbar, className, 64);
    EXPECT_STREQ(className, TRACKBAR_CLASSW);
    // The trackbar position is the transform mode itself, running from 0 to kFailFromFrame10,
    // which is 2.
    EXPECT_EQ(SendMessageW(trackbar, TBM_GETRANGEMAX, 0, 0), kFailFromFrame10);
    EXPECT_EQ(SendMessageW(trackbar, TBM_GETPOS, 0, 0), kSkipOddFrames);  // read on connect

    EXPECT_EQ(page_->IsPageDirty(), S_FALSE);
    EXPECT_EQ(page_->Apply(), S_OK);  // nothing to apply
    EXPECT_TRUE(site_.statusChanges.empty());

    // A click on the check box comes back as its notification and makes the page dirty.
    SendMessageW(check, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(page_->IsPageDirty(), S_OK);
    ASSERT_FALSE(site_.statusChanges.empty());
    EXPECT_EQ(site_.statusChanges.back(), static_cast<DWORD>(PROPPAGESTATUS_DIRTY));
    // TBM_SETPOS sends no scroll notification, so it is the click before it that makes Apply write
    // the new position.
    SendMessageW(trackbar, TBM_SETPOS, TRUE, kFailFromFrame10);
    EXPECT_EQ(page_->Apply(), S_OK);
    EXPECT_EQ(filterValue(), kFailFromFrame10);
    EXPECT_EQ(page_->IsPageDirty(), S_FALSE);

    // The trackbar's own scroll notification, from a key press, makes it dirty again.
    site_.statusChanges.clear();
    // Sent straight to the control, so neither focus nor a message loop is needed. The left key
    // moves one step down, from 2 to 1.
    SendMessageW(trackbar, WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_EQ(SendMessageW(trackbar, TBM_GETPOS, 0, 0), kSkipOddFrames);
    EXPECT_EQ(page_->IsPageDirty(), S_OK);
    EXPECT_FALSE(site_.statusChanges.empty());
    EXPECT_EQ(page_->Apply(), S_OK);
    EXPECT_EQ(filterValue(), kSkipOddFrames);

    EXPECT_EQ(page_->Show(SW_HIDE), S_OK);
    EXPECT_FALSE(IsWindowVisible(dialog));
    EXPECT_EQ(page_->Show(SW_SHOW), S_OK);
    EXPECT_TRUE(IsWindowVisible(dialog));
    // The page accepts only some show commands and refuses this one with an error.
    EXPECT_EQ(page_->Show(SW_MAXIMIZE), E_INVALIDARG);
    // The rectangle is in frame coordinates but GetWindowRect gives screen coordinates, so only
    // the size is compared: 220 - 20 = 200 by 130 - 30 = 100.
    const RECT moved = {20, 30, 220, 130};
    EXPECT_EQ(page_->Move(&moved), S_OK);
    RECT bounds = {};
    GetWindowRect(dialog, &bounds);
    EXPECT_EQ(bounds.right - bounds.left, 200);
    EXPECT_EQ(bounds.bottom - bounds.top, 100);
    EXPECT_EQ(page_->Help(nullptr), E_NOTIMPL);
    MSG message = {};
    EXPECT_EQ(page_->TranslateAccelerator(&message), E_NOTIMPL);

    // Deactivate destroys the dialog, and calls that need one are refused from then on.
    EXPECT_EQ(page_->Deactivate(), S_OK);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(page_->Deactivate(), E_UNEXPECTED);
    EXPECT_EQ(page_->Show(SW_SHOW), E_UNEXPECTED);
    // An empty object list disconnects the page and gives back the reference taken by the first
    // SetObjects.
    EXPECT_EQ(page_->SetObjects(0, nullptr), S_OK);
    EXPECT_EQ(refCount(filter_), filterRefs);
    EXPECT_EQ(page_->SetObjects(0, nullptr), E_UNEXPECTED);  // the page's hook: not connected
    // Releases the site, which TearDown checks through its count.
    EXPECT_EQ(page_->SetPageSite(nullptr), S_OK);
}

TEST_F(PageTest, RefusesObjectsItCannotEdit) {
    ASSERT_EQ(page_->SetPageSite(&site_), S_OK);
    // The site is a valid COM object but has no ITestSetting, so the page can't connect to it.
    IUnknown* notAFilter = &site_;
    EXPECT_EQ(page_->SetObjects(1, &notAFilter), E_NOINTERFACE);
    // A refused object leaves the page as if none had been set.
    EXPECT_EQ(page_->Apply(), E_UNEXPECTED);
    // Both entries are usable, so it is the number of objects that is refused.
    IUnknown* two[] = {filter_, filter_};
    EXPECT_EQ(page_->SetObjects(2, two), E_UNEXPECTED);
    EXPECT_EQ(page_->SetObjects(1, nullptr), E_POINTER);
    EXPECT_EQ(page_->SetPageSite(nullptr), S_OK);
    // With no site left, clearing it again is an error, just as setting it twice is.
    EXPECT_EQ(page_->SetPageSite(nullptr), E_UNEXPECTED);
}

}  // namespace
}  // namespace vobx::test

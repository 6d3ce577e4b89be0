// The conversion page through its own COM class, a page site of the tests' own and real window
// messages: the template, the buttons checked for the filter's values and what each click sends.

#include <windows.h>

#include <commctrl.h>

#include <vector>

#include "pages/resource.h"
#include "tests/pages/page_harness.h"

namespace vobx::test {
namespace {

// The checks loop over the whole group, so they prove that the expected button is on and that its
// siblings are off. A new button goes into these lists as well, or nothing looks at it.
constexpr int kMethodButtons[] = {IDC_METHOD_FAST, IDC_METHOD_HIGH_QUALITY, IDC_METHOD_NONE};
constexpr int kMatrixButtons[] = {
    IDC_MATRIX_NONE,        IDC_MATRIX_FLUORESCENT, IDC_MATRIX_DAYLIGHT, IDC_MATRIX_INCANDESCENT,
    IDC_MATRIX_XENON_FLASH, IDC_MATRIX_HALOGEN,     IDC_MATRIX_LED};

// Each test gets its own site and control. The pages are locals of the test bodies, so they are
// destroyed before TearDown counts the references.
class ConversionPageTest : public ::testing::Test {
  protected:
    // Both fakes belong to the fixture, which holds one reference to each. A higher count means
    // the page kept a pointer, a lower one that it released too often.
    void TearDown() override {
        EXPECT_EQ(control_.refs, 1u);
        EXPECT_EQ(site_.refs, 1u);
    }

    TestSite site_;
    FakeControl control_;
};

TEST_F(ConversionPageTest, TemplateAndTitle) {
    HostedPage page(CLSID_BayerToRgbPage1, site_);
    PROPPAGEINFO info = {};
    ASSERT_EQ(page.page()->GetPageInfo(&info), S_OK);
    EXPECT_STREQ(info.pszTitle, L"Vobx");
    // The strings in PROPPAGEINFO come from the COM task allocator and belong to the caller.
    CoTaskMemFree(info.pszTitle);
    const HWND dialog = page.open(&control_);
    ASSERT_NE(dialog, nullptr);

    // The template size is in dialog units, while GetPageInfo reports pixels. MapDialogRect
    // converts with the font of a live dialog, which is why this comes after open. With left and
    // top at 0, right and bottom are the width and height.
    RECT size = {0, 0, 196, 113};
    MapDialogRect(dialog, &size);
    EXPECT_EQ(info.size.cx, size.right);
    EXPECT_EQ(info.size.cy, size.bottom);
    const auto style = static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE));
    EXPECT_TRUE(style & WS_CHILD);
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so a page with just a border
    // fails here too.
    EXPECT_FALSE(style & WS_CAPTION);
    LOGFONTW font = {};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)), sizeof(font),
               &font);
    EXPECT_STREQ(font.lfFaceName, L"MS Shell Dlg");

    const DWORD radio = BS_AUTORADIOBUTTON;
    const DWORD check = BS_AUTOCHECKBOX | WS_TABSTOP;
    // WS_GROUP starts a new radio group at 1002 and at 1008. Without the second one all ten radio
    // buttons would form one group, and choosing a matrix would clear the method. LED has id 1011,
    // behind the methods at 1008 to 1010, so the matrix ids are not one unbroken range.
    expectLayout(dialog, {
                             {-1, WC_BUTTONW, L"Demosaic method", {7, 6, 67, 59}, BS_GROUPBOX},
                             {-1, WC_BUTTONW, L"Correction matrix", {79, 7, 70, 102}, BS_GROUPBOX},
                             {1002, WC_BUTTONW, L"None", {87, 18, 57, 10}, radio | WS_GROUP},
                             {1003, WC_BUTTONW, L"Fluorescent", {87, 30, 62, 10}, radio},
                             {1004, WC_BUTTONW, L"Daylight", {87, 42, 62, 10}, radio},
                             {1005, WC_BUTTONW, L"Incandescent", {87, 54, 58, 10}, radio},
                             {1006, WC_BUTTONW, L"Xenon flash", {87, 66, 62, 10}, radio},
                             {1007, WC_BUTTONW, L"Halogen", {87, 78, 58, 10}, radio},
                             {1011, WC_BUTTONW, L"LED", {87, 90, 58, 10}, radio},
                             {1008, WC_BUTTONW, L"Fast", {13, 18, 49, 12}, radio | WS_GROUP},
                             {1009, WC_BUTTONW, L"High quality", {13, 33, 49, 12}, radio},
                             {1010, WC_BUTTONW, L"None", {13, 49, 49, 12}, radio},
                             {1016, WC_BUTTONW, L"Flip X", {11, 70, 37, 12}, check},
                             {1017, WC_BUTTONW, L"Flip Y", {11, 85, 37, 12}, check},
                         });
    page.close();
    // The fake records setters but not the getters this page uses, so an empty list means that
    // opening and closing changed nothing in the filter.
    EXPECT_TRUE(control_.takeCalls().empty());
}

// Values without a button, such as method 3 or matrix 7, must leave their group unchecked rather
// than pick a neighbour. A 0 is a real choice: it checks the None button of its group.
TEST_F(ConversionPageTest, ChecksTheButtonsOfTheValuesReadOnConnect) {
    const struct {
        LONG method, matrix, flipX, flipY;
        int methodButton, matrixButton;  // 0: none checked
    } cases[] = {
        {8, 14, 0, 0, 0, 0},
        {0, 0, 1, 0, IDC_METHOD_NONE, IDC_MATRIX_NONE},
        {1, 6, 0, 1, IDC_METHOD_FAST, IDC_MATRIX_LED},
        {2, 5, 1, 1, IDC_METHOD_HIGH_QUALITY, IDC_MATRIX_HALOGEN},
        {3, 7, 0, 0, 0, 0},
        {9, 16, 0, 0, 0, 0},
        {-1, -1, 0, 0, 0, 0},
        {1, 2, 0, 0, IDC_METHOD_FAST, IDC_MATRIX_DAYLIGHT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " matrix " << c.matrix);
        // The values must be in the fake before open, because the page reads them when it
        // connects.
        control_.method = c.method;
        control_.matrix = c.matrix;
        control_.flipX = c.flipX;
        control_.flipY = c.flipY;
        HostedPage page(CLSID_BayerToRgbPage1, site_);
        const HWND dialog = page.open(&control_);
        ASSERT_NE(dialog, nullptr);
        // Every button is compared, not just the expected one. With 0 as the expected id no button
        // matches, so all of them must be off.
        for (const int id : kMethodButtons)
            EXPECT_EQ(isChecked(dialog, id), id == c.methodButton) << id;
        for (const int id : kMatrixButtons)
            EXPECT_EQ(isChecked(dialog, id), id == c.matrixButton) << id;
        EXPECT_EQ(isChecked(dialog, IDC_FLIP_X), c.flipX != 0);
        EXPECT_EQ(isChecked(dialog, IDC_FLIP_Y), c.flipY != 0);
        page.close();
        // Setting the check marks from code must not come back as clicks that write the values to
        // the filter again.
        EXPECT_TRUE(control_.takeCalls().empty());
    }
}

// SetFlip carries both axes, so a click on one box has to send the current state of the other.
// With 0 and 1 read on connect, clicking X sends (1,1), and clicking Y then turns Y off and sends
// (1,0).
TEST_F(ConversionPageTest, EachClickSendsItsValue) {
    const struct {
        std::vector<int> clicks;
        LONG flipX, flipY;  // read on connect
        std::vector<std::string> sent;
    } cases[] = {
        {{IDC_METHOD_FAST}, 0, 0, calls({"SetDemosaicingMethod(1)"})},
        {{IDC_METHOD_HIGH_QUALITY, IDC_METHOD_NONE},
         0,
         0,
         calls({"SetDemosaicingMethod(2)", "SetDemosaicingMethod(0)"})},
        {{IDC_MATRIX_NONE, IDC_MATRIX_FLUORESCENT, IDC_MATRIX_DAYLIGHT, IDC_MATRIX_INCANDESCENT,
          IDC_MATRIX_XENON_FLASH, IDC_MATRIX_HALOGEN, IDC_MATRIX_LED},
         0,
         0,
         calls({"SetCorrectionMatrix(0)", "SetCorrectionMatrix(1)", "SetCorrectionMatrix(2)",
                "SetCorrectionMatrix(3)", "SetCorrectionMatrix(4)", "SetCorrectionMatrix(5)",
                "SetCorrectionMatrix(6)"})},
        {{IDC_FLIP_Y, IDC_FLIP_Y}, 0, 0, calls({"SetFlip(0,1)", "SetFlip(0,0)"})},
        {{IDC_FLIP_X, IDC_FLIP_Y}, 0, 1, calls({"SetFlip(1,1)", "SetFlip(1,0)"})},
        {{IDC_FLIP_X}, 1, 0, calls({"SetFlip(0,0)"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "first click " << c.clicks.front());
        // Only the flips are set for each case. Method and matrix keep what the previous case
        // sent, which does not matter as the clicks alone decide what is expected.
        control_.flipX = c.flipX;
        control_.flipY = c.flipY;
        HostedPage page(CLSID_BayerToRgbPage1, site_);
        const HWND dialog = page.open(&control_);
        ASSERT_NE(dialog, nullptr);
        for (const int id : c.clicks)
            click(dialog, id);
        // Taking the calls also clears them, so the check after close sees only what Apply and
        // close send.
        EXPECT_EQ(control_.takeCalls(), c.sent);
        // Every change is sent at the click: nothing is pending and nothing applies.
        EXPECT_EQ(page.page()->IsPageDirty(), S_FALSE);
        EXPECT_EQ(page.page()->Apply(), S_OK);
        // A page with pending changes would report them to its site, so this list has to stay
        // empty as well.
        EXPECT_TRUE(site_.statusChanges.empty());
        page.close();
        EXPECT_TRUE(control_.takeCalls().empty());
    }
}

TEST_F(ConversionPageTest, ClicksAfterDisconnectSendNothing) {
    HostedPage page(CLSID_BayerToRgbPage1, site_);
    const HWND dialog = page.open(&control_);
    ASSERT_NE(dialog, nullptr);
    // Only the object is taken away here. The dialog stays open, so its buttons can still be
    // clicked without a control behind them.
    EXPECT_EQ(page.disconnect(), S_OK);
    EXPECT_EQ(control_.refs, 1u);
    for (const int id : {IDC_METHOD_FAST, IDC_MATRIX_LED, IDC_FLIP_X, IDC_FLIP_Y})
        click(dialog, id);
    EXPECT_TRUE(control_.takeCalls().empty());
    // With no object held, a second disconnect is refused instead of releasing anything twice.
    EXPECT_EQ(page.disconnect(), E_UNEXPECTED);
}

}  // namespace
}  // namespace vobx::test

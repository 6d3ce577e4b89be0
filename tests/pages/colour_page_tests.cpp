// The colour page through its own COM class, a page site of the tests' own and real trackbar
// messages: the template, the positions shown for the filter's values and what each move sends.

#include <windows.h>

#include <commctrl.h>

#include "pages/resource.h"
#include "tests/pages/page_harness.h"

namespace vobx::test {
namespace {

constexpr int kTrackbars[] = {IDC_SATURATION, IDC_HUE, IDC_GAIN, IDC_WHITE_BALANCE_U,
                              IDC_WHITE_BALANCE_V};

class ColourPageTest : public ::testing::Test {
  protected:
    // Runs after the test's pages are destroyed, so a count above 1 means that a page kept a
    // reference to its site or to the control.
    void TearDown() override {
        EXPECT_EQ(control_.refs, 1u);
        EXPECT_EQ(site_.refs, 1u);
    }

    TestSite site_;
    FakeControl control_;
};

// Checks the page against its dialog template: title, size, font, controls and trackbar ranges.
// Opening and closing it must send the control nothing.
TEST_F(ColourPageTest, TemplateAndTitle) {
    HostedPage page(CLSID_BayerToRgbPage2, site_);
    PROPPAGEINFO info = {};
    ASSERT_EQ(page.page()->GetPageInfo(&info), S_OK);
    EXPECT_STREQ(info.pszTitle, L"VoBX");
    // The title string belongs to the caller of GetPageInfo, who has to free it with the COM
    // allocator.
    CoTaskMemFree(info.pszTitle);
    const HWND dialog = page.open(&control_);
    ASSERT_NE(dialog, nullptr);

    // GetPageInfo reports pixels while the template is in dialog units, 200 by 120. The conversion
    // depends on the dialog's font, so it needs the open dialog.
    RECT size = {0, 0, 200, 120};
    MapDialogRect(dialog, &size);
    EXPECT_EQ(info.size.cx, size.right);
    EXPECT_EQ(info.size.cy, size.bottom);
    EXPECT_FALSE(GetWindowLongW(dialog, GWL_STYLE) & WS_CAPTION);
    LOGFONTW font = {};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)), sizeof(font),
               &font);
    EXPECT_STREQ(font.lfFaceName, L"MS Shell Dlg");

    // The "White balance U" and "Gain" labels are stored in each other's place; by position
    // each sits on the row of its trackbar.
    const DWORD trackbar = TBS_BOTH | TBS_NOTICKS | WS_TABSTOP;
    // The ids are plain numbers here, not the names from resource.h. Trackbar 1013 at y 35 belongs
    // to Gain at y 36, and 1014 at y 49 to White balance U at y 50.
    expectLayout(dialog, {
                             {-1, WC_STATICW, L"Saturation", {6, 8, 64, 9}, SS_LEFT},
                             {1011, TRACKBAR_CLASSW, L"", {67, 7, 128, 13}, trackbar},
                             {-1, WC_STATICW, L"Hue", {6, 22, 64, 9}, SS_LEFT},
                             {1012, TRACKBAR_CLASSW, L"", {67, 21, 128, 13}, trackbar},
                             {-1, WC_STATICW, L"White balance U", {6, 50, 64, 9}, SS_LEFT},
                             {1013, TRACKBAR_CLASSW, L"", {67, 35, 128, 13}, trackbar},
                             {-1, WC_STATICW, L"Gain", {6, 36, 64, 9}, SS_LEFT},
                             {1014, TRACKBAR_CLASSW, L"", {67, 49, 128, 13}, trackbar},
                             {-1, WC_STATICW, L"White balance V", {6, 64, 64, 9}, SS_LEFT},
                             {1015, TRACKBAR_CLASSW, L"", {67, 63, 128, 13}, trackbar},
                         });
    // Hue covers -180 to 180 degrees with 0 at position 180. The others have 100 steps to 1.0, and
    // white balance has its zero at position 100.
    for (const int id : kTrackbars)
        EXPECT_EQ(trackbarMax(dialog, id), id == IDC_HUE ? 360 : 200) << id;
    page.close();
    EXPECT_TRUE(control_.takeCalls().empty());
}

// Fractions are cut toward zero before the offset is added: hue -45.7 becomes -45 and shows at
// 135, white balance -0.305 becomes -30 and shows at 70, and -0.999 becomes -99 and shows at 1.
// Saturation shows the mean of its two values. 0.29 shows at 28 because 0.29 * 100 is slightly
// below 29 in a double.
TEST_F(ColourPageTest, PositionsShownForTheFilterValues) {
    const struct {
        FakeControl::Colour colour;
        int saturation, huePosition, gainPosition, u, v;
    } cases[] = {
        {{1.0, 1.0, 0.0, 1.0, 0.0, 0.0}, 100, 180, 100, 100, 100},
        {{1.2, 0.8, -45.7, 0.0, -0.305, 0.5}, 100, 135, 0, 70, 150},
        // Outside the ranges: the trackbar shows the nearest end.
        {{3.0, 3.0, 400.0, -1.0, 2.0, -5.0}, 200, 360, 0, 200, 0},
        {{0.29, 0.29, 45.7, 1.5, 0.305, -0.999}, 28, 225, 150, 130, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "saturation " << c.colour.satU << ", " << c.colour.satV);
        control_.colour = c.colour;
        HostedPage page(CLSID_BayerToRgbPage2, site_);
        const HWND dialog = page.open(&control_);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(trackbarPosition(dialog, IDC_SATURATION), c.saturation);
        EXPECT_EQ(trackbarPosition(dialog, IDC_HUE), c.huePosition);
        EXPECT_EQ(trackbarPosition(dialog, IDC_GAIN), c.gainPosition);
        EXPECT_EQ(trackbarPosition(dialog, IDC_WHITE_BALANCE_U), c.u);
        EXPECT_EQ(trackbarPosition(dialog, IDC_WHITE_BALANCE_V), c.v);
        page.close();
        EXPECT_TRUE(control_.takeCalls().empty());
    }
}

// Turns positions back into values: saturation 150 sends 1.5 for both parts, hue 200 sends 20.
// White balance goes out as a pair, so moving U sends V as the filter gave it, 0.25, or as last
// moved, 0.6. The last case sends although 200 is already shown, because the filter holds 3.0 and
// not 2.
TEST_F(ColourPageTest, MovesSendTheirValues) {
    struct Move {
        int id;
        int position;
    };
    const struct {
        const char* what;
        FakeControl::Colour colour;
        std::vector<Move> moves;
        std::vector<std::string> sent;
    } cases[] = {
        {"saturation from the mean of 1.2 and 0.8",
         {1.2, 0.8, 0.0, 1.0, 0.0, 0.0},
         {{IDC_SATURATION, 150}},
         calls({"SetSaturation(1.5,1.5)"})},
        {"hue from -45.7",
         {1.0, 1.0, -45.7, 1.0, 0.0, 0.0},
         {{IDC_HUE, 200}},
         calls({"SetHue(20)"})},
        {"white balance U from -0.305 keeps V",
         {1.0, 1.0, 0.0, 1.0, -0.305, 0.25},
         {{IDC_WHITE_BALANCE_U, 100}},
         calls({"SetWhiteBalance(0,0.25)"})},
        {"white balance V then U",
         {1.0, 1.0, 0.0, 1.0, 0.0, 0.0},
         {{IDC_WHITE_BALANCE_V, 160}, {IDC_WHITE_BALANCE_U, 0}},
         calls({"SetWhiteBalance(0,0.6)", "SetWhiteBalance(-1,0.6)"})},
        {"gain to 0", {1.0, 1.0, 0.0, 1.0, 0.0, 0.0}, {{IDC_GAIN, 0}}, calls({"SetGain(0)"})},
        {"an unchanged position sends nothing",
         {1.0, 1.0, 0.0, 1.0, 0.0, 0.0},
         {{IDC_SATURATION, 100}, {IDC_HUE, 180}, {IDC_GAIN, 100}, {IDC_WHITE_BALANCE_U, 100}},
         {}},
        {"a repeated notification sends once",
         {1.0, 1.0, 0.0, 1.0, 0.0, 0.0},
         {{IDC_GAIN, 150}, {IDC_GAIN, 150}, {IDC_HUE, 0}, {IDC_HUE, 0}},
         calls({"SetGain(1.5)", "SetHue(-180)"})},
        {"saturation 3.0 shown at the end sends a value inside the range",
         {3.0, 3.0, 0.0, 1.0, 0.0, 0.0},
         {{IDC_SATURATION, 200}},
         calls({"SetSaturation(2,2)"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        control_.colour = c.colour;
        // A new page for each case reads the colour set just above, so no value sent in an earlier
        // case can suppress a call in this one.
        HostedPage page(CLSID_BayerToRgbPage2, site_);
        const HWND dialog = page.open(&control_);
        ASSERT_NE(dialog, nullptr);
        for (const Move& move : c.moves)
            moveTrackbar(dialog, move.id, move.position);
        EXPECT_EQ(control_.takeCalls(), c.sent);
        // Moves reach the control at once, so the page never becomes dirty and Apply has nothing
        // left to send; the empty record after close confirms it.
        EXPECT_EQ(page.page()->IsPageDirty(), S_FALSE);
        EXPECT_EQ(page.page()->Apply(), S_OK);
        page.close();
        EXPECT_TRUE(control_.takeCalls().empty());
    }
}

TEST_F(ColourPageTest, KeyboardMovesAndStrayScrollMessages) {
    HostedPage page(CLSID_BayerToRgbPage2, site_);
    const HWND dialog = page.open(&control_);
    ASSERT_NE(dialog, nullptr);
    // The trackbar's own notification, from a key press.
    SendMessageW(page.item(IDC_GAIN), WM_KEYDOWN, VK_RIGHT, 0);
    // One arrow key press moves the trackbar by one step, from 100 to 101, which is a gain of
    // 1.01.
    EXPECT_EQ(control_.takeCalls(), calls({"SetGain(1.01)"}));
    // A scroll message that names no trackbar, or a window that is not one of the page's.
    SendMessageW(dialog, WM_HSCROLL, TB_THUMBTRACK, 0);
    SendMessageW(dialog, WM_HSCROLL, TB_THUMBTRACK, reinterpret_cast<LPARAM>(frameWindow()));
    EXPECT_TRUE(control_.takeCalls().empty());
    // Disconnected, a move sends nothing.
    EXPECT_EQ(page.disconnect(), S_OK);
    // The dialog and its trackbars are still there after the disconnect, so the message does
    // arrive and the page has to cope without a control.
    moveTrackbar(dialog, IDC_SATURATION, 10);
    EXPECT_TRUE(control_.takeCalls().empty());
}

}  // namespace
}  // namespace vobx::test

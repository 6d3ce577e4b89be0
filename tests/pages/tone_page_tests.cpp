// The tone page through its own COM class, a page site of the tests' own and real window
// messages: the template, the values read when the dialog opens, live moves, the baseline that
// closing without applying restores, and the reset.

#include <windows.h>

#include <commctrl.h>

#include "pages/resource.h"
#include "tests/pages/page_harness.h"

namespace vobx::test {
namespace {

// These three arrays name the same rows of the dialog in the same order: gamma, contrast,
// brightness.
constexpr int kTrackbars[] = {IDC_GAMMA, IDC_CONTRAST, IDC_BRIGHTNESS};
constexpr int kLabels[] = {IDC_GAMMA_LABEL, IDC_CONTRAST_LABEL, IDC_BRIGHTNESS_LABEL};
constexpr int kReadouts[] = {IDC_GAMMA_READOUT, IDC_CONTRAST_READOUT, IDC_BRIGHTNESS_READOUT};
// What the page reads when its dialog opens. The lists are compared whole, so the order and the
// number of calls count too.
const std::vector<std::string> kReads =
    calls({"GetGamma(0)", "GetContrast(0)", "GetBrightness(0)"});

// The site and the control live in the fixture because the page holds references to them and must
// go first. GoogleTest builds a fresh fixture for each test, so the control starts every test with
// its default values.
class TonePageTest : public ::testing::Test {
  protected:
    // Runs after the test body, when the local HostedPage is already destroyed. A count above one
    // means that the page kept a reference to its site or its object.
    void TearDown() override {
        EXPECT_EQ(control_.refs, 1u);
        EXPECT_EQ(site_.refs, 1u);
    }

    static bool enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)); }

    TestSite site_;
    FakeControl control_;
};

TEST_F(TonePageTest, TemplateAndTitle) {
    HostedPage page(CLSID_BayerToRgbPage3, site_);
    PROPPAGEINFO info = {};
    ASSERT_EQ(page.page()->GetPageInfo(&info), S_OK);
    EXPECT_STREQ(info.pszTitle, L"VoBX");
    // The title was allocated for the caller; the size in info is still needed below.
    CoTaskMemFree(info.pszTitle);
    // Without an object the dialog keeps every control as the template creates it.
    const HWND dialog = page.activate();
    ASSERT_NE(dialog, nullptr);

    // The page reports its size in pixels, so the template's 256 x 128 dialog units go through the
    // dialog's own conversion before the comparison.
    RECT size = {0, 0, 256, 128};
    MapDialogRect(dialog, &size);
    EXPECT_EQ(info.size.cx, size.right);
    EXPECT_EQ(info.size.cy, size.bottom);
    // The page is a child inside the frame, which has the caption.
    EXPECT_FALSE(GetWindowLongW(dialog, GWL_STYLE) & WS_CAPTION);
    // GetObjectW returns the font as it was asked for, so the face name matches even where the
    // system draws with a substitute.
    LOGFONTW font = {};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)), sizeof(font),
               &font);
    EXPECT_STREQ(font.lfFaceName, L"MS Sans Serif");

    // The trackbars and labels start disabled and the page enables them once it has values. The
    // read-outs carry no WS_DISABLED.
    const DWORD trackbar = TBS_BOTH | TBS_NOTICKS | WS_TABSTOP | WS_DISABLED;
    const DWORD label = SS_LEFT | WS_DISABLED;
    const DWORD readout = SS_LEFT | SS_SUNKEN;
    // The identifiers are written as numbers, so a changed constant in the resource header fails
    // here instead of moving along with the test.
    expectLayout(dialog, {
                             {1030,
                              WC_BUTTONW,
                              L"Initialize / Reset",
                              {16, 16, 64, 16},
                              BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED},
                             {1033, WC_STATICW, L"Gamma", {16, 40, 44, 8}, label},
                             {1032, TRACKBAR_CLASSW, L"", {64, 40, 96, 12}, trackbar},
                             {1031, WC_STATICW, L"", {160, 40, 40, 12}, readout},
                             {1034, WC_STATICW, L"Contrast", {16, 56, 44, 8}, label},
                             {1035, TRACKBAR_CLASSW, L"", {64, 56, 96, 12}, trackbar},
                             {1036, WC_STATICW, L"", {160, 56, 40, 12}, readout},
                             {1037, WC_STATICW, L"Brightness", {16, 72, 44, 8}, label},
                             {1038, TRACKBAR_CLASSW, L"", {64, 72, 96, 12}, trackbar},
                             {1039, WC_STATICW, L"", {160, 72, 40, 12}, readout},
                         });
    page.deactivate();
}

// Each row gives the filter's integers, then the positions and texts expected for them. Contrast
// 116 has the read-out 0.16 x 6.667 = 1.07 and the position 100 x log10(2.07) = 31. Brightness -39
// is less than one level and shows as 0. Brightness 20000 is 512 levels, or 200 percent: the text
// says so, while the thumb stops at 200, which stands for 100 percent.
TEST_F(TonePageTest, OpensWithTheFilterValues) {
    const struct {
        LONG gamma, contrast, brightness;
        int gammaPosition, contrastPosition, brightnessPosition;
        const char *gammaText, *contrastText, *brightnessText;
    } cases[] = {
        {100, 100, 0, 100, 0, 100, "1.00", "0.00", "0"},
        {100, 100, 5000, 100, 0, 150, "1.00", "0.00", "50"},
        {150, 100, -10000, 117, 0, 0, "1.50", "0.00", "-100"},
        {1000, 1585, 10000, 200, 200, 200, "10.00", "99.00", "100"},
        {10, 50, -39, 0, 0, 100, "0.10", "0.00", "0"},
        // Values the page's units cannot hold exactly: 0.29 x 100 truncates to 28, and 5001 is
        // 128 levels; they still go back as read.
        {29, 116, 5001, 46, 31, 150, "0.29", "1.07", "50"},
        // Beyond the ranges: the trackbars show their ends, the read-outs the values.
        {5000, 3000, 20000, 200, 200, 200, "50.00", "193.33", "200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "gamma " << c.gamma << " contrast " << c.contrast
                                        << " brightness " << c.brightness);
        control_.gamma = c.gamma;
        control_.contrast = c.contrast;
        control_.brightness = c.brightness;
        HostedPage page(CLSID_BayerToRgbPage3, site_);
        // Connecting and activating are separate here, unlike in open(), to show which of the two
        // reads the filter.
        ASSERT_EQ(page.connect(&control_), S_OK);
        EXPECT_TRUE(control_.takeCalls().empty());  // nothing is read on connect
        const HWND dialog = page.activate();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(control_.takeCalls(), kReads);
        // Gamma and contrast positions come from a logarithm whose truncation may land one lower;
        // brightness has no such step and must match exactly.
        EXPECT_NEAR(trackbarPosition(dialog, IDC_GAMMA), c.gammaPosition, 1);
        EXPECT_NEAR(trackbarPosition(dialog, IDC_CONTRAST), c.contrastPosition, 1);
        EXPECT_EQ(trackbarPosition(dialog, IDC_BRIGHTNESS), c.brightnessPosition);
        EXPECT_EQ(itemText(dialog, IDC_GAMMA_READOUT), c.gammaText);
        EXPECT_EQ(itemText(dialog, IDC_CONTRAST_READOUT), c.contrastText);
        EXPECT_EQ(itemText(dialog, IDC_BRIGHTNESS_READOUT), c.brightnessText);
        EXPECT_TRUE(enabled(dialog, IDC_TONE_RESET));
        for (const int id : kTrackbars) {
            EXPECT_TRUE(enabled(dialog, id)) << id;
            EXPECT_EQ(trackbarMax(dialog, id), 200) << id;
        }
        for (const int id : kLabels)
            EXPECT_TRUE(enabled(dialog, id)) << id;
        page.deactivate();
        // Closing unchanged sends exactly the values read at opening back.
        EXPECT_EQ(page.disconnect(), S_OK);
        // The expected calls are built from the integers as read. Values rebuilt from the page's
        // units would differ: 5001 would return as 128 levels, that is 5000.
        const std::string back[] = {
            "SetGamma(" + std::to_string(c.gamma) + ",15)",
            "SetContrast(" + std::to_string(c.contrast) + ",15)",
            "SetBrightness(" + std::to_string(c.brightness) + ",15)",
        };
        EXPECT_EQ(control_.takeCalls(), std::vector<std::string>(std::begin(back), std::end(back)));
    }
}

// One getter fails at a time while the other two work, so each case proves that a partial read is
// not used.
TEST_F(TonePageTest, AFailingGetterLeavesTheTrackbarsDisabledAndCommitsNothing) {
    for (const char* getter : {"gamma", "contrast", "brightness"}) {
        SCOPED_TRACE(getter);
        control_.failingToneGetter = getter;
        HostedPage page(CLSID_BayerToRgbPage3, site_);
        const HWND dialog = page.open(&control_);
        ASSERT_NE(dialog, nullptr);
        // Drops the reads made on opening, so that the check at the end sees just what Apply and
        // closing send.
        control_.takeCalls();
        // The reset needs no values from the filter, so it stays available.
        EXPECT_TRUE(enabled(dialog, IDC_TONE_RESET));
        for (const int id : kTrackbars)
            EXPECT_FALSE(enabled(dialog, id)) << id;
        for (const int id : kLabels)
            EXPECT_FALSE(enabled(dialog, id)) << id;
        // Empty even in the rounds where GetGamma itself succeeded: the page shows values when all
        // three reads have worked.
        EXPECT_EQ(itemText(dialog, IDC_GAMMA_READOUT), "");
        EXPECT_EQ(page.page()->Apply(), S_OK);
        page.close();
        // Covers both Apply and the close. Without a complete baseline there is nothing to
        // restore, and sending one would overwrite the filter's settings with values that were
        // never read.
        EXPECT_TRUE(control_.takeCalls().empty());
    }
}

// The dialog is shown without a SetObjects call, so there is no filter to read and nothing that a
// control could act on.
TEST_F(TonePageTest, WithoutAnObjectNothingIsEnabled) {
    HostedPage page(CLSID_BayerToRgbPage3, site_);
    const HWND dialog = page.activate();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(enabled(dialog, IDC_TONE_RESET));
    for (const int id : kTrackbars)
        EXPECT_FALSE(enabled(dialog, id)) << id;
    // The read-outs are plain text fields that the template leaves enabled.
    for (const int id : kReadouts)
        EXPECT_TRUE(enabled(dialog, id)) << id;
    // There is no object to let go, which the page reports as an error. The destructor skips this
    // call, because connected_ was never set.
    EXPECT_EQ(page.disconnect(), E_UNEXPECTED);
}

// One trackbar move, in trackbar positions and not in filter values.
struct Move {
    int id;
    int position;
};

TEST_F(TonePageTest, MovesAreSentAtOnceAndTheReadoutsFollow) {
    const struct {
        const char* what;
        LONG gamma, contrast, brightness;
        std::vector<Move> moves;
        // The calls expected for all moves of the row together; empty where the moves change
        // nothing.
        std::vector<std::string> sent;
        const char *gammaText, *contrastText, *brightnessText;
    } cases[] = {
        {"gamma back to 100",
         150,
         100,
         0,
         {{IDC_GAMMA, 100}},
         calls({"SetGamma(100,15)"}),
         "1.00",
         "0.00",
         "0"},
        {"gamma to 150",
         100,
         100,
         0,
         {{IDC_GAMMA, 150}},
         calls({"SetGamma(316,15)"}),
         "3.16",
         "0.00",
         "0"},
        {"gamma to an unchanged value", 100, 100, 0, {{IDC_GAMMA, 100}}, {}, "1.00", "0.00", "0"},
        {"contrast back to 0",
         100,
         235,
         0,
         {{IDC_CONTRAST, 0}},
         calls({"SetContrast(100,15)"}),
         "1.00",
         "0.00",
         "0"},
        {"contrast to 50",
         100,
         100,
         0,
         {{IDC_CONTRAST, 50}},
         calls({"SetContrast(132,15)"}),
         "1.00",
         "2.16",
         "0"},
        {"brightness to 200",
         100,
         100,
         0,
         {{IDC_BRIGHTNESS, 200}},
         calls({"SetBrightness(10000,15)"}),
         "1.00",
         "0.00",
         "100"},
        {"brightness to 0",
         100,
         100,
         0,
         {{IDC_BRIGHTNESS, 0}},
         calls({"SetBrightness(-10000,15)"}),
         "1.00",
         "0.00",
         "-100"},
        {"brightness by one step",
         100,
         100,
         0,
         {{IDC_BRIGHTNESS, 101}},
         calls({"SetBrightness(78,15)"}),
         "1.00",
         "0.00",
         "1"},
        {"brightness to the position of its value",
         100,
         100,
         5000,
         {{IDC_BRIGHTNESS, 150}},
         {},
         "1.00",
         "0.00",
         "50"},
        {"repeated notifications send once",
         100,
         100,
         0,
         {{IDC_GAMMA, 120}, {IDC_GAMMA, 120}, {IDC_BRIGHTNESS, 90}, {IDC_BRIGHTNESS, 90}},
         calls({"SetGamma(158,15)", "SetBrightness(-976,15)"}),
         "1.58",
         "0.00",
         "-10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew for each row, since the moves and the close of the row before have written to
        // the same control.
        control_.gamma = c.gamma;
        control_.contrast = c.contrast;
        control_.brightness = c.brightness;
        HostedPage page(CLSID_BayerToRgbPage3, site_);
        const HWND dialog = page.open(&control_);
        ASSERT_NE(dialog, nullptr);
        control_.takeCalls();
        for (const Move& move : c.moves)
            moveTrackbar(dialog, move.id, move.position);
        EXPECT_EQ(control_.takeCalls(), c.sent);
        EXPECT_EQ(itemText(dialog, IDC_GAMMA_READOUT), c.gammaText);
        EXPECT_EQ(itemText(dialog, IDC_CONTRAST_READOUT), c.contrastText);
        EXPECT_EQ(itemText(dialog, IDC_BRIGHTNESS_READOUT), c.brightnessText);
        // Closing sends the opening values back; they are not part of this test, so the next line
        // drops them before the next row.
        page.close();
        control_.takeCalls();
    }
}

// The baseline is restored as a whole: contrast was not moved, yet its 200 is sent along with the
// other two.
TEST_F(TonePageTest, ClosingWithoutApplyRestoresTheOpeningValues) {
    control_.gamma = 120;
    control_.contrast = 200;
    control_.brightness = 5000;
    HostedPage page(CLSID_BayerToRgbPage3, site_);
    const HWND dialog = page.open(&control_);
    ASSERT_NE(dialog, nullptr);
    control_.takeCalls();
    moveTrackbar(dialog, IDC_GAMMA, 150);
    moveTrackbar(dialog, IDC_BRIGHTNESS, 200);
    EXPECT_EQ(control_.takeCalls(), calls({"SetGamma(316,15)", "SetBrightness(10000,15)"}));
    page.close();
    EXPECT_EQ(control_.takeCalls(),
              calls({"SetGamma(120,15)", "SetContrast(200,15)", "SetBrightness(5000,15)"}));
    // Checks the control's state as well as the calls, so a restore followed by a stray late move
    // would show.
    EXPECT_EQ(control_.gamma, 120);
    EXPECT_EQ(control_.brightness, 5000);
}

// Starts from the control's defaults of 100, 100 and 0, which the first Apply sends as the old
// baseline.
TEST_F(TonePageTest, ApplyThenCloseKeepsTheMovedValues) {
    HostedPage page(CLSID_BayerToRgbPage3, site_);
    const HWND dialog = page.open(&control_);
    ASSERT_NE(dialog, nullptr);
    control_.takeCalls();
    moveTrackbar(dialog, IDC_GAMMA, 150);
    moveTrackbar(dialog, IDC_CONTRAST, 50);
    control_.takeCalls();
    // The apply commit sends the old baseline, briefly, and takes the current values as the
    // new one; a second apply has nothing to commit.
    EXPECT_EQ(page.page()->Apply(), S_OK);
    EXPECT_EQ(control_.takeCalls(),
              calls({"SetGamma(100,15)", "SetContrast(100,15)", "SetBrightness(0,15)"}));
    EXPECT_EQ(page.page()->Apply(), S_OK);
    EXPECT_TRUE(control_.takeCalls().empty());
    // Closing sends the baseline taken by Apply. This is what brings the moved values back, after
    // Apply itself had put the old ones into the filter.
    page.close();
    EXPECT_EQ(control_.takeCalls(),
              calls({"SetGamma(316,15)", "SetContrast(132,15)", "SetBrightness(0,15)"}));
    EXPECT_EQ(control_.gamma, 316);
    EXPECT_EQ(control_.contrast, 132);
    // The page reports no dirty state of its own to the site.
    EXPECT_TRUE(site_.statusChanges.empty());
}

// The object stays connected while the dialog is closed and opened again. Deactivating restores
// nothing, so the second opening reads the moved brightness, 5000, and that becomes the value
// restored at the end instead of the original 0.
TEST_F(TonePageTest, ReopeningTheDialogTakesTheLiveValuesAsBaseline) {
    HostedPage page(CLSID_BayerToRgbPage3, site_);
    ASSERT_NE(page.open(&control_), nullptr);
    moveTrackbar(page.dialog(), IDC_BRIGHTNESS, 150);
    page.deactivate();
    const HWND dialog = page.activate();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(trackbarPosition(dialog, IDC_BRIGHTNESS), 150);
    EXPECT_EQ(itemText(dialog, IDC_BRIGHTNESS_READOUT), "50");
    // Drops the calls of both openings and of the move.
    control_.takeCalls();
    page.close();
    EXPECT_EQ(control_.takeCalls(),
              calls({"SetGamma(100,15)", "SetContrast(100,15)", "SetBrightness(5000,15)"}));
}

// The reset is one call that takes the tone table away; no gamma, contrast or brightness is sent
// with it. The dialog then shows the neutral values, at positions 100, 0 and 100.
TEST_F(TonePageTest, ResetRemovesTheToneTableAndClosingRecreatesTheBaseline) {
    control_.gamma = 200;
    control_.contrast = 300;
    control_.brightness = -5000;
    HostedPage page(CLSID_BayerToRgbPage3, site_);
    const HWND dialog = page.open(&control_);
    ASSERT_NE(dialog, nullptr);
    control_.takeCalls();
    click(dialog, IDC_TONE_RESET);
    EXPECT_EQ(control_.takeCalls(), calls({"SetToneTable(0,15)"}));
    EXPECT_EQ(itemText(dialog, IDC_GAMMA_READOUT), "1.00");
    EXPECT_EQ(itemText(dialog, IDC_CONTRAST_READOUT), "0.00");
    EXPECT_EQ(itemText(dialog, IDC_BRIGHTNESS_READOUT), "0");
    EXPECT_EQ(trackbarPosition(dialog, IDC_GAMMA), 100);
    EXPECT_EQ(trackbarPosition(dialog, IDC_CONTRAST), 0);
    EXPECT_EQ(trackbarPosition(dialog, IDC_BRIGHTNESS), 100);
    // A reset is not a change: applying commits nothing.
    EXPECT_EQ(page.page()->Apply(), S_OK);
    EXPECT_TRUE(control_.takeCalls().empty());
    // The baseline is still the one read on opening, so closing undoes the reset as it would a
    // move.
    page.close();
    EXPECT_EQ(control_.takeCalls(),
              calls({"SetGamma(200,15)", "SetContrast(300,15)", "SetBrightness(-5000,15)"}));
}

}  // namespace
}  // namespace vobx::test

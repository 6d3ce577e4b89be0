// The pages on a real filter of Vobx.ax: the values the filter holds after the clicks and moves,
// checked through its control interface, and the system property frame showing the three pages.

#include <windows.h>

#include <commctrl.h>
#include <olectl.h>

#include <string>
#include <vector>

#include "pages/resource.h"
#include "tests/pages/page_harness.h"
#include "tools/page_preview/property_frame.h"

namespace vobx::test {
namespace {

// Holds two references to one filter: filter_ from its creation and control_ from the query. The
// tests change the filter through a page and read the result through control_, so the page's own
// view is never taken as proof.
class RealFilterTest : public ::testing::Test {
  protected:
    // A failed assertion here skips the test body, but TearDown still runs. This is why both
    // pointers start as null and are checked there.
    void SetUp() override {
        ASSERT_EQ(CoCreateInstance(CLSID_BayerToRgb, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&filter_)),
                  S_OK);
        ASSERT_EQ(
            filter_->QueryInterface(IID_IBayerToRgbControl1, reinterpret_cast<void**>(&control_)),
            S_OK);
    }
    void TearDown() override {
        if (control_)
            control_->Release();
        if (filter_) {
            // Release returns the remaining count. With control_ already given back, anything
            // above 0 means that a page or the frame still holds the filter.
            EXPECT_EQ(filter_->Release(), 0u);
        }
        EXPECT_EQ(site_.refs, 1u);
    }

    LONG method() {
        // The start value of -2 matches none of the expected results, so a getter that succeeds
        // without writing anything cannot pass unnoticed.
        LONG value = -2;
        EXPECT_EQ(control_->GetDemosaicingMethod(&value), S_OK);
        return value;
    }
    LONG matrix() {
        LONG value = -2;
        EXPECT_EQ(control_->GetCorrectionMatrix(&value), S_OK);
        return value;
    }
    // Passing a null buffer asks for the length alone. The filter answers BAYERTORGB_MORE_DATA in
    // that case, even when the length is 0 because there is no table.
    ULONG toneBytes() {
        ULONG length = 0;
        EXPECT_EQ(control_->GetToneTable(nullptr, &length, 0), BAYERTORGB_MORE_DATA);
        return length;
    }
    // Takes the getter as a member pointer, so one helper reads gamma, contrast and brightness.
    // STDMETHODCALLTYPE is part of the pointer type and has to match the declaration in the
    // interface on 32-bit builds.
    LONG tone(HRESULT (STDMETHODCALLTYPE IBayerToRgbControl::*get)(LONG*, LONG)) {
        LONG value = -1;
        EXPECT_EQ((control_->*get)(&value, 0), S_OK);
        return value;
    }
    std::pair<LONG, LONG> flips() {
        LONG x = -1;
        LONG y = -1;
        EXPECT_EQ(control_->GetFlip(&x, &y), S_OK);
        return {x, y};
    }

    IUnknown* filter_ = nullptr;
    IBayerToRgbControl* control_ = nullptr;
    TestSite site_;
};

TEST_F(RealFilterTest, ConversionPageClicksReachTheFilter) {
    // A new filter has no method and no matrix yet: no button is checked.
    {
        // This page lives in a block of its own, so its references are gone before filterRefs is
        // measured below.
        HostedPage page(CLSID_BayerToRgbPage1, site_);
        const HWND dialog = page.open(filter_);
        ASSERT_NE(dialog, nullptr);
        for (const int id : {IDC_METHOD_FAST, IDC_METHOD_HIGH_QUALITY, IDC_METHOD_NONE,
                             IDC_MATRIX_NONE, IDC_MATRIX_LED, IDC_FLIP_X, IDC_FLIP_Y})
            EXPECT_FALSE(isChecked(dialog, id)) << id;
        page.close();
    }
    // The filter accepts 8 and 14 although the page has no buttons for them. They must survive
    // until a click replaces them: the first step sets the method to 1 and still expects matrix
    // 14.
    ASSERT_EQ(control_->SetDemosaicingMethod(8), S_OK);
    ASSERT_EQ(control_->SetCorrectionMatrix(14), S_OK);
    const ULONG filterRefs = refCount(filter_);
    HostedPage page(CLSID_BayerToRgbPage1, site_);
    const HWND dialog = page.open(filter_);
    ASSERT_NE(dialog, nullptr);
    // The connected page may hold exactly one reference to the filter.
    EXPECT_EQ(refCount(filter_), filterRefs + 1);
    for (const int id : {IDC_METHOD_FAST, IDC_METHOD_HIGH_QUALITY, IDC_METHOD_NONE})
        EXPECT_FALSE(isChecked(dialog, id)) << id;
    for (const int id : {IDC_MATRIX_NONE, IDC_MATRIX_DAYLIGHT, IDC_MATRIX_LED})
        EXPECT_FALSE(isChecked(dialog, id)) << id;

    // Each row is the whole state after its click, built on the rows before it, so the order
    // matters. The row for IDC_FLIP_X leaves flipX at 1, and the two rows after it still expect 1.
    // A click that disturbs another setting shows up at once.
    const struct {
        int click;
        LONG method, matrix, flipX, flipY;
    } steps[] = {
        {IDC_METHOD_FAST, 1, 14, 0, 0},
        {IDC_MATRIX_LED, 1, 6, 0, 0},  // slot 6 is empty: the filter falls back on its own
        {IDC_METHOD_NONE, 0, 6, 0, 0},
        {IDC_MATRIX_DAYLIGHT, 0, 2, 0, 0},
        {IDC_FLIP_Y, 0, 2, 0, 1},
        {IDC_FLIP_Y, 0, 2, 0, 0},
        {IDC_FLIP_X, 0, 2, 1, 0},
        {IDC_METHOD_HIGH_QUALITY, 2, 2, 1, 0},
        {IDC_MATRIX_NONE, 2, 0, 1, 0},
    };
    for (const auto& step : steps) {
        click(dialog, step.click);
        // A radio button is always checked after its click, while a flip box toggles. Its expected
        // mark is therefore the flip value of the row: the second click on IDC_FLIP_Y expects 0,
        // so unchecked.
        const bool checked = step.click == IDC_FLIP_X   ? step.flipX
                             : step.click == IDC_FLIP_Y ? step.flipY
                                                        : true;
        EXPECT_EQ(isChecked(dialog, step.click), checked) << step.click;
        EXPECT_EQ(method(), step.method) << step.click;
        EXPECT_EQ(matrix(), step.matrix) << step.click;
        EXPECT_EQ(flips(), std::make_pair(step.flipX, step.flipY)) << step.click;
    }
    page.close();
    // Compared while the page object still exists: closing it has to release the filter, without
    // waiting for the destructor.
    EXPECT_EQ(refCount(filter_), filterRefs);
}

// The sliders hold whole numbers, so this checks the conversion both ways: first from filter
// values to positions, then from moved positions back to filter values.
TEST_F(RealFilterTest, ColourPageMovesReachTheFilter) {
    ASSERT_EQ(control_->SetSaturation(1.2, 0.8), S_OK);
    ASSERT_EQ(control_->SetHue(-45.7), S_OK);
    ASSERT_EQ(control_->SetWhiteBalance(-0.305, 0.25), S_OK);
    HostedPage page(CLSID_BayerToRgbPage2, site_);
    const HWND dialog = page.open(filter_);
    ASSERT_NE(dialog, nullptr);
    // One slider stands for both saturation values. 1.2 and 0.8 show as 100, which is their mean
    // of 1.0 in hundredths.
    EXPECT_EQ(trackbarPosition(dialog, IDC_SATURATION), 100);
    // 135 is -45 plus 180: the hue of -45.7 loses its fraction toward zero, where rounding to the
    // nearest degree would give 134.
    EXPECT_EQ(trackbarPosition(dialog, IDC_HUE), 135);
    EXPECT_EQ(trackbarPosition(dialog, IDC_GAIN), 100);
    // White balance is shown in hundredths around 100. -0.305 becomes -30 and shows as 70, while
    // 0.25 shows as 125.
    EXPECT_EQ(trackbarPosition(dialog, IDC_WHITE_BALANCE_U), 70);
    EXPECT_EQ(trackbarPosition(dialog, IDC_WHITE_BALANCE_V), 125);

    moveTrackbar(dialog, IDC_SATURATION, 150);
    moveTrackbar(dialog, IDC_HUE, 200);
    moveTrackbar(dialog, IDC_GAIN, 0);
    moveTrackbar(dialog, IDC_WHITE_BALANCE_U, 100);
    moveTrackbar(dialog, IDC_WHITE_BALANCE_V, 160);
    double u = 0;
    double v = 0;
    EXPECT_EQ(control_->GetSaturation(&u, &v), S_OK);
    // Both values now come from the one slider at 150, so the earlier difference between 1.2 and
    // 0.8 is gone.
    EXPECT_DOUBLE_EQ(u, 1.5);
    EXPECT_DOUBLE_EQ(v, 1.5);
    double value = 0;
    EXPECT_EQ(control_->GetHue(&value), S_OK);
    // The offset of 180 is taken off again: 200 gives 20 degrees.
    EXPECT_EQ(value, 20.0);
    EXPECT_EQ(control_->GetGain(&value), S_OK);
    EXPECT_EQ(value, 0.0);  // the filter takes a gain of 0
    EXPECT_EQ(control_->GetWhiteBalance(&u, &v), S_OK);
    EXPECT_EQ(u, 0.0);
    // 160 is 60 steps above the middle, so 0.6. That has no exact binary form, hence the
    // comparison with a small tolerance.
    EXPECT_DOUBLE_EQ(v, 0.6);
    page.close();
}

// The three blocks share one filter and build on each other: the first leaves neutral values, the
// second applies new ones, and the third opens with those as its baseline. Reordering them changes
// the expected numbers.
TEST_F(RealFilterTest, TonePagePreviewBaselineAndReset) {
    // A filter without a tone record reports the neutral values.
    {
        HostedPage page(CLSID_BayerToRgbPage3, site_);
        const HWND dialog = page.open(filter_);
        ASSERT_NE(dialog, nullptr);
        // Positions and filter values use different scales. The neutral contrast of 100 sits at
        // position 0, and the neutral brightness of 0 sits at position 100.
        EXPECT_EQ(trackbarPosition(dialog, IDC_GAMMA), 100);
        EXPECT_EQ(trackbarPosition(dialog, IDC_CONTRAST), 0);
        EXPECT_EQ(trackbarPosition(dialog, IDC_BRIGHTNESS), 100);
        EXPECT_EQ(itemText(dialog, IDC_GAMMA_READOUT), "1.00");
        EXPECT_EQ(itemText(dialog, IDC_CONTRAST_READOUT), "0.00");
        EXPECT_EQ(itemText(dialog, IDC_BRIGHTNESS_READOUT), "0");
        // A move is live; closing without apply undoes it, and leaves a full tone record.
        moveTrackbar(dialog, IDC_GAMMA, 150);
        // The numbers fit a logarithmic slider: position 100 gives 100, and 150 gives 100 times 10
        // to the power of 0.5, cut to 316.
        EXPECT_EQ(tone(&IBayerToRgbControl::GetGamma), 316);
        page.close();
        EXPECT_EQ(tone(&IBayerToRgbControl::GetGamma), 100);
        EXPECT_EQ(toneBytes(), 268u);
    }
    // The filter counts brightness in hundredths of a slider step. 5000 is 50 steps above the
    // middle, so the page opens at position 150 and reads "50".
    ASSERT_EQ(control_->SetBrightness(5000, BAYERTORGB_TONE_SELECTOR), S_OK);
    {
        HostedPage page(CLSID_BayerToRgbPage3, site_);
        const HWND dialog = page.open(filter_);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(trackbarPosition(dialog, IDC_BRIGHTNESS), 150);
        EXPECT_EQ(itemText(dialog, IDC_BRIGHTNESS_READOUT), "50");
        // Applying first keeps the moved values.
        moveTrackbar(dialog, IDC_CONTRAST, 50);
        moveTrackbar(dialog, IDC_BRIGHTNESS, 0);
        EXPECT_EQ(page.page()->Apply(), S_OK);
        page.close();
        // Gamma was not moved and keeps its value through Apply. Brightness at position 0 is 100
        // steps below the middle, which gives -10000.
        EXPECT_EQ(tone(&IBayerToRgbControl::GetGamma), 100);
        EXPECT_EQ(tone(&IBayerToRgbControl::GetContrast), 132);
        EXPECT_EQ(tone(&IBayerToRgbControl::GetBrightness), -10000);
    }
    {
        // The reset removes the tone table at once; closing then sends the baseline back.
        HostedPage page(CLSID_BayerToRgbPage3, site_);
        const HWND dialog = page.open(filter_);
        ASSERT_NE(dialog, nullptr);
        click(dialog, IDC_TONE_RESET);
        EXPECT_EQ(toneBytes(), 0u);
        // Without a table the filter reports the neutral contrast again, although 132 was applied
        // before.
        EXPECT_EQ(tone(&IBayerToRgbControl::GetContrast), 100);
        EXPECT_EQ(itemText(dialog, IDC_CONTRAST_READOUT), "0.00");
        page.close();
        EXPECT_EQ(toneBytes(), 268u);
        // The baseline is what the page read when it opened, so a reset that was not applied is
        // undone like any other move.
        EXPECT_EQ(tone(&IBayerToRgbControl::GetContrast), 132);
        EXPECT_EQ(tone(&IBayerToRgbControl::GetBrightness), -10000);
    }
}

TEST_F(RealFilterTest, PropertyFrameShowsTheThreePages) {
    ISpecifyPropertyPages* specify = nullptr;
    ASSERT_EQ(
        filter_->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify)),
        S_OK);
    CAUUID list = {};
    ASSERT_EQ(specify->GetPages(&list), S_OK);
    specify->Release();
    // The array from GetPages belongs to the caller. The ids are copied first, so it can be freed
    // before the frame is shown.
    const std::vector<CLSID> pages(list.pElems, list.pElems + list.cElems);
    CoTaskMemFree(list.pElems);
    // Measured after specify is released, so the count at the end of the test compares like with
    // like.
    const ULONG filterRefs = refCount(filter_);
    // For each tab its title, and whether exactly its own page is on show (found by a control
    // only that page's template has).
    const int marks[] = {IDC_FLIP_X, IDC_GAIN, IDC_TONE_RESET};
    std::vector<std::pair<std::wstring, bool>> tabs;
    ASSERT_EQ(tools::visitPropertyFrame(frameWindow(), filter_, pages,
                                        [&](HWND frame, int index, const std::wstring& title) {
                                            // A fourth tab would read past the end of marks, so it
                                            // is noted as not showing its page. For tab 1 the loop
                                            // wants the second mark present and the other two
                                            // absent, which also catches a previous page that was
                                            // left visible.
                                            bool shows = index < 3;
                                            for (int j = 0; shows && j < 3; ++j)
                                                shows = (tools::shownDialogWith(frame, marks[j]) !=
                                                         nullptr) == (index == j);
                                            // The visitor only collects. The comparisons run once
                                            // the frame has returned.
                                            tabs.emplace_back(title, shows);
                                        }),
              S_OK);
    // Stops the test on a wrong number of tabs, since the loop below uses the same index for
    // titles.
    ASSERT_EQ(tabs.size(), 3u);
    // The comparison is case-sensitive, and the first title is spelled differently from the other
    // two.
    const wchar_t* titles[] = {L"Vobx", L"VoBX", L"VoBX"};
    for (size_t i = 0; i < tabs.size(); ++i) {
        EXPECT_EQ(tabs[i].first, titles[i]) << i;
        EXPECT_TRUE(tabs[i].second) << i;
    }
    // The frame connected all the pages to the filter, and by now each reference has to be back.
    EXPECT_EQ(refCount(filter_), filterRefs);
}

}  // namespace
}  // namespace vobx::test

/*
 * Replaces the filter behind a property page, so that a test can prepare what the page reads and
 * see what it writes. The public fields are both the input and the stored result: getters read
 * them and setters overwrite them. A test sets the fields and the answering flags first, then
 * connects a page, and collects the recorded calls with takeCalls. The reference count is public
 * too, so tests can check that a page gives back what it took.
 */
#pragma once
// A stand-in for the filter's control interface: holds the values a page reads, records every
// call a page makes as text ("SetFlip(0,1)", "SetGamma(316,15)"), answers only the control
// identities a test chooses and can make the tone getters fail. A method no page calls fails the
// test.

#include <windows.h>

#include <string>
#include <vector>

#include "vobx/bayer_to_rgb.h"

namespace vobx::test {

// The test owns the object as a local or a fixture member, and it must outlive every page that is
// connected to it.
class FakeControl final : public IBayerToRgbControl {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    // A plain counter without locking, so calls have to come from one thread. Release does not
    // delete the object at 0, as its lifetime belongs to the test.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }

    // The getters write through their pointers without checking them, so a page has to pass valid
    // ones.
    HRESULT STDMETHODCALLTYPE GetDemosaicingMethod(LONG* value) override;
    HRESULT STDMETHODCALLTYPE SetDemosaicingMethod(LONG value) override;
    HRESULT STDMETHODCALLTYPE GetCorrectionMatrix(LONG* value) override;
    HRESULT STDMETHODCALLTYPE SetCorrectionMatrix(LONG value) override;
    // Like the other methods that return unexpected, this is here because the interface demands
    // it. If a page starts to use one of them, it needs a real body and a field or a record of its
    // own.
    HRESULT STDMETHODCALLTYPE SetCustomMatrix(const SHORT*) override {
        return unexpected("SetCustomMatrix");
    }
    HRESULT STDMETHODCALLTYPE GetVersion(LONG*) override { return unexpected("GetVersion"); }
    HRESULT STDMETHODCALLTYPE SetFrameCallback(BayerToRgbFrameCallback, LONG_PTR, LONG) override {
        return unexpected("SetFrameCallback");
    }
    HRESULT STDMETHODCALLTYPE GetFlip(LONG* x, LONG* y) override;
    HRESULT STDMETHODCALLTYPE SetFlip(LONG x, LONG y) override;
    HRESULT STDMETHODCALLTYPE GetSaturation(double* u, double* v) override;
    HRESULT STDMETHODCALLTYPE SetSaturation(double u, double v) override;
    HRESULT STDMETHODCALLTYPE GetHue(double* degrees) override;
    HRESULT STDMETHODCALLTYPE SetHue(double degrees) override;
    HRESULT STDMETHODCALLTYPE GetGain(double* value) override;
    HRESULT STDMETHODCALLTYPE SetGain(double value) override;
    HRESULT STDMETHODCALLTYPE GetWhiteBalance(double* u, double* v) override;
    HRESULT STDMETHODCALLTYPE SetWhiteBalance(double u, double v) override;
    HRESULT STDMETHODCALLTYPE SetCameraId(ULONG, ULONG) override {
        return unexpected("SetCameraId");
    }
    HRESULT STDMETHODCALLTYPE GetCustomMatrix(SHORT*) override {
        return unexpected("GetCustomMatrix");
    }
    HRESULT STDMETHODCALLTYPE GetActiveMatrix(SHORT*) override {
        return unexpected("GetActiveMatrix");
    }
    HRESULT STDMETHODCALLTYPE GetWhiteBalanceColor(double*, double*, double*) override {
        return unexpected("GetWhiteBalanceColor");
    }
    HRESULT STDMETHODCALLTYPE SetWhiteBalanceColor(double, double, double) override {
        return unexpected("SetWhiteBalanceColor");
    }
    HRESULT STDMETHODCALLTYPE OnePushWhiteBalance(double, double, double) override {
        return unexpected("OnePushWhiteBalance");
    }
    HRESULT STDMETHODCALLTYPE ConvertFrame(BYTE*, const BYTE*, LONG,
                                           const BayerToRgbFrameDescriptor*,
                                           const BayerToRgbColourBlock*) override {
        return unexpected("ConvertFrame");
    }
    HRESULT STDMETHODCALLTYPE SetToneTable(const BYTE* data, ULONG length, LONG selector) override;
    HRESULT STDMETHODCALLTYPE GetToneTable(BYTE*, ULONG*, LONG) override {
        return unexpected("GetToneTable");
    }
    HRESULT STDMETHODCALLTYPE GetGamma(LONG* value, LONG selector) override;
    HRESULT STDMETHODCALLTYPE SetGamma(LONG value, LONG selector) override;
    HRESULT STDMETHODCALLTYPE GetContrast(LONG* value, LONG selector) override;
    HRESULT STDMETHODCALLTYPE SetContrast(LONG value, LONG selector) override;
    HRESULT STDMETHODCALLTYPE GetBrightness(LONG* value, LONG selector) override;
    HRESULT STDMETHODCALLTYPE SetBrightness(LONG value, LONG selector) override;

    // The calls since the last take, in order, and clears them.
    std::vector<std::string> takeCalls();

    // Starts at 1 for the test's own reference, so a connected page brings it to 2 and a released
    // one back to 1.
    ULONG refs = 1;
    // QueryInterface looks at these flags on each call, so they have to be set before the page
    // connects. The conversion and colour pages ask for 4, the tone page for 6.
    bool answersControl4 = true;
    bool answersControl6 = true;
    // Which tone getter fails with E_FAIL: "gamma", "contrast", "brightness" or none.
    std::string failingToneGetter;

    // No button stands for -1, so by default the conversion page opens with both of its groups
    // unchecked.
    LONG method = -1;
    LONG matrix = -1;
    LONG flipX = 0;
    LONG flipY = 0;
    struct Colour {
        double satU = 1.0;
        double satV = 1.0;
        double hue = 0.0;
        double gain = 1.0;
        double wbU = 0.0;
        double wbV = 0.0;
    } colour;
    // These match what a filter without a tone record reports: 100 for gamma and contrast, 0 for
    // brightness.
    LONG gamma = 100;
    LONG contrast = 100;
    LONG brightness = 0;

  private:
    // A method no page calls: recorded, and the test fails.
    HRESULT unexpected(const char* name);
    // The list holds doubles, and a LONG variable in braces would be a narrowing conversion that
    // does not compile. Callers therefore cast their LONG arguments.
    void note(const char* name, std::initializer_list<double> arguments);

    // Kept in call order, which the tests compare as well as the text.
    std::vector<std::string> calls_;
};

}  // namespace vobx::test

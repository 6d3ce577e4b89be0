/*
 * Setters write a line of text to the call list and then store the value in the public fields,
 * from which the getters answer, so a page reads back what it sent. The tone getters are recorded
 * too, while the other getters leave no trace. Tests set the fields, let a page run and compare
 * what takeCalls returns with the expected text.
 */
#include "tests/pages/fake_control.h"

#include <cstdio>

#include "tests/support/windows/support.h"

namespace vobx::test {

// One object stands behind every identity, so each accepted id yields the same pointer. The caller
// owns the added reference, and a refused id leaves the output null and the count as it was.
HRESULT FakeControl::QueryInterface(REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || (iid == IID_IBayerToRgbControl4 && answersControl4) ||
        (iid == IID_IBayerToRgbControl6 && answersControl6)) {
        *out = static_cast<IBayerToRgbControl*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// The %.10g format drops trailing zeros, so 1.0 is written as "1" and 1.5 as "1.5". Whole LONG
// values fit a double exactly and print without a decimal point.
void FakeControl::note(const char* name, std::initializer_list<double> arguments) {
    std::string call = std::string(name) + "(";
    for (const double argument : arguments) {
        char text[32];
        std::snprintf(text, sizeof(text), "%.10g", argument);
        // The text ends in an opening bracket only before the first argument, so the values 0 and
        // 1 give "(0,1)" with no leading comma.
        if (call.back() != '(')
            call += ',';
        call += text;
    }
    calls_.push_back(call + ")");
}

// The list gets the fixed word "unexpected", not the method name. The name goes to unexpectedCall,
// whose result is what the page receives.
HRESULT FakeControl::unexpected(const char* name) {
    calls_.push_back("unexpected");
    return unexpectedCall(name);
}

std::vector<std::string> FakeControl::takeCalls() {
    std::vector<std::string> calls;
    // The swap hands over the recorded lines and leaves an empty list for the next step of the
    // test.
    calls.swap(calls_);
    return calls;
}

HRESULT FakeControl::GetDemosaicingMethod(LONG* value) {
    *value = method;
    return S_OK;
}
HRESULT FakeControl::SetDemosaicingMethod(LONG value) {
    note("SetDemosaicingMethod", {static_cast<double>(value)});
    method = value;
    return S_OK;
}
HRESULT FakeControl::GetCorrectionMatrix(LONG* value) {
    *value = matrix;
    return S_OK;
}
HRESULT FakeControl::SetCorrectionMatrix(LONG value) {
    note("SetCorrectionMatrix", {static_cast<double>(value)});
    matrix = value;
    return S_OK;
}
HRESULT FakeControl::GetFlip(LONG* x, LONG* y) {
    *x = flipX;
    *y = flipY;
    return S_OK;
}
HRESULT FakeControl::SetFlip(LONG x, LONG y) {
    note("SetFlip", {static_cast<double>(x), static_cast<double>(y)});
    flipX = x;
    flipY = y;
    return S_OK;
}
HRESULT FakeControl::GetSaturation(double* u, double* v) {
    *u = colour.satU;
    *v = colour.satV;
    return S_OK;
}
HRESULT FakeControl::SetSaturation(double u, double v) {
    note("SetSaturation", {u, v});
    colour.satU = u;
    colour.satV = v;
    return S_OK;
}
HRESULT FakeControl::GetHue(double* degrees) {
    *degrees = colour.hue;
    return S_OK;
}
HRESULT FakeControl::SetHue(double degrees) {
    note("SetHue", {degrees});
    colour.hue = degrees;
    return S_OK;
}
HRESULT FakeControl::GetGain(double* value) {
    *value = colour.gain;
    return S_OK;
}
HRESULT FakeControl::SetGain(double value) {
    note("SetGain", {value});
    colour.gain = value;
    return S_OK;
}
HRESULT FakeControl::GetWhiteBalance(double* u, double* v) {
    *u = colour.wbU;
    *v = colour.wbV;
    return S_OK;
}
HRESULT FakeControl::SetWhiteBalance(double u, double v) {
    note("SetWhiteBalance", {u, v});
    colour.wbU = u;
    colour.wbV = v;
    return S_OK;
}
// Only the length, the selector and whether data was passed are kept, not the bytes. A null
// pointer gives "SetToneTable(0,1)" and a real one "SetToneTable(data)(0,1)" for length 0 and
// selector 1. Gamma, contrast and brightness stay unchanged.
HRESULT FakeControl::SetToneTable(const BYTE* data, ULONG length, LONG selector) {
    note(data ? "SetToneTable(data)" : "SetToneTable",
         {static_cast<double>(length), static_cast<double>(selector)});
    return S_OK;
}
HRESULT FakeControl::GetGamma(LONG* value, LONG selector) {
    // The call is recorded before the failure is decided, so a failing getter still shows in the
    // list. On failure the caller's value is left untouched.
    note("GetGamma", {static_cast<double>(selector)});
    if (failingToneGetter == "gamma")
        return E_FAIL;
    *value = gamma;
    return S_OK;
}
// The selector is recorded but does not choose where the value goes: one gamma serves all
// selectors. Contrast and brightness work the same way.
HRESULT FakeControl::SetGamma(LONG value, LONG selector) {
    note("SetGamma", {static_cast<double>(value), static_cast<double>(selector)});
    gamma = value;
    return S_OK;
}
HRESULT FakeControl::GetContrast(LONG* value, LONG selector) {
    note("GetContrast", {static_cast<double>(selector)});
    if (failingToneGetter == "contrast")
        return E_FAIL;
    *value = contrast;
    return S_OK;
}
HRESULT FakeControl::SetContrast(LONG value, LONG selector) {
    note("SetContrast", {static_cast<double>(value), static_cast<double>(selector)});
    contrast = value;
    return S_OK;
}
HRESULT FakeControl::GetBrightness(LONG* value, LONG selector) {
    note("GetBrightness", {static_cast<double>(selector)});
    if (failingToneGetter == "brightness")
        return E_FAIL;
    *value = brightness;
    return S_OK;
}
HRESULT FakeControl::SetBrightness(LONG value, LONG selector) {
    note("SetBrightness", {static_cast<double>(value), static_cast<double>(selector)});
    brightness = value;
    return S_OK;
}

}  // namespace vobx::test

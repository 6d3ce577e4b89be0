#pragma once
// What the test programs share with the test module: its classes, the setting interface of its
// transform and the subtype its transform puts out.

#include <windows.h>

#include <unknwn.h>

namespace vobx::test {

// The pass-through transform: copies raw frames unchanged, relabelled with kPassThroughSubtype.
inline constexpr CLSID kPassThroughClsid = {
    0x3b0a1c52, 0x8f0e, 0x4d6b, {0x9a, 0x71, 0x2c, 0x55, 0xe1, 0x0b, 0x7d, 0x41}};
// A trivial page over ITestSetting.
inline constexpr CLSID kTestPageClsid = {
    0x5d3f9e27, 0x61a4, 0x4c3e, {0x8b, 0x02, 0x9f, 0x14, 0x6a, 0xd3, 0x2e, 0x88}};
inline constexpr GUID kPassThroughSubtype = {
    0x7c2e4b19, 0x0d5a, 0x4e8f, {0xa6, 0x3b, 0x51, 0x9c, 0x0e, 0x72, 0xf4, 0x16}};
inline constexpr IID kTestSettingIid = {
    0x1f6d2a90, 0xc3b7, 0x4a15, {0x8e, 0x4d, 0x70, 0x2b, 0x9a, 0x61, 0xc5, 0x03}};

inline constexpr wchar_t kPassThroughName[] = L"Vobx Test Pass-Through";
inline constexpr wchar_t kTestPageName[] = L"Vobx Test Page";
inline constexpr wchar_t kModuleFileName[] = L"vobx_test_module.ax";

// What the transform does with each frame, chosen by its frame number (the media time).
enum TransformMode : LONG {
    kCopyEveryFrame = 0,
    kSkipOddFrames = 1,    // Transform returns S_FALSE for odd frames
    kFailFromFrame10 = 2,  // Transform returns kTransformFailure from frame 10 on
};
inline constexpr HRESULT kTransformFailure = E_ABORT;

inline constexpr IID kHookLogIid = {
    0x4e8b7c3d, 0x2a61, 0x4f09, {0xb5, 0x1e, 0x93, 0x6c, 0x08, 0xd7, 0x4a, 0x2f}};

// The transform's hook calls since the last Clear, Transform left out, separated by spaces:
// "CheckInputType", "CheckTransform", "GetMediaType(0)", "DecideBufferSize", "SetMediaType(in)",
// "CompleteConnect(out)", "BreakConnect(in)" and so on.
struct IHookLog : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetCalls(wchar_t* text, ULONG capacity) = 0;
    virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
};

struct ITestSetting : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetValue(LONG* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetValue(LONG value) = 0;
};

}  // namespace vobx::test

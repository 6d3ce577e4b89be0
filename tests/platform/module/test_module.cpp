// The test module: a pass-through transform and a trivial page built on the platform layer, the
// way the product's filter and pages are, so the Wine tests can drive them through COM.

#include <windows.h>

#include <commctrl.h>
#include <dshow.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "platform/com.h"
#include "platform/media_type.h"
#include "platform/property_page.h"
#include "platform/push_source.h"
#include "platform/transform_filter.h"
#include "tests/platform/module/resource.h"
#include "tests/platform/module/test_ids.h"

namespace vobx::test {
namespace {

using platform::MediaType;

// Implements two COM classes, a frame-copying transform and a settings page for it, as thin owners
// of platform objects. Each constructor gives its platform object a table of static hooks and its
// own address, and the hooks cast that address back to reach the instance. The page and the
// transform meet through ITestSetting: the page stores a mode, which the transform reads when the
// next frame arrives. The hooks for types, buffers and connections also write to a log that a test
// can read back. The exported functions at the end work from one table of class templates.
class PassThrough {
  public:
    IUnknown* inner() { return filter_.inner(); }

  private:
    friend IUnknown* platform::createInstance<PassThrough>(IUnknown*, HRESULT*);

    // ITestSetting of the filter: the transform mode.
    class Setting final : public ITestSetting {
      public:
        explicit Setting(PassThrough& owner) : owner_(owner) {}
        // Setting and HookLog are members, not COM objects of their own, so identity and reference
        // count belong to the filter's outer unknown. A reference taken here therefore keeps the
        // whole filter alive, or the aggregating object if there is one.
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
            return owner_.filter_.outer()->QueryInterface(iid, out);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return owner_.filter_.outer()->AddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return owner_.filter_.outer()->Release(); }
        HRESULT STDMETHODCALLTYPE GetValue(LONG* value) override {
            if (!value)
                return E_POINTER;
            *value = owner_.mode_;
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE SetValue(LONG value) override {
            // The bounds work because the modes are consecutive, 0 to 2: a value of 3 is refused
            // and the old mode stays. A mode added to the enum needs the upper bound moved.
            if (value < kCopyEveryFrame || value > kFailFromFrame10)
                return E_INVALIDARG;
            owner_.mode_ = value;
            return S_OK;
        }

      private:
        PassThrough& owner_;
    };

    class HookLog final : public IHookLog {
      public:
        explicit HookLog(PassThrough& owner) : owner_(owner) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
            return owner_.filter_.outer()->QueryInterface(iid, out);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return owner_.filter_.outer()->AddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return owner_.filter_.outer()->Release(); }
        HRESULT STDMETHODCALLTYPE GetCalls(wchar_t* text, ULONG capacity) override {
            if (!text || capacity == 0)
                return E_POINTER;
            std::lock_guard lock(mutex_);
            // The capacity counts characters including the terminator. "CheckInputType" has 14
            // characters, so a capacity of 14 fails and leaves the text untouched, while 15 is
            // enough.
            if (calls_.size() >= capacity)
                return E_OUTOFMEMORY;
            calls_.copy(text, calls_.size());
            // std::wstring::copy writes no terminator, so it is added here; the check above left
            // room for it.
            text[calls_.size()] = L'\0';
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE Clear() override {
            std::lock_guard lock(mutex_);
            calls_.clear();
            return S_OK;
        }
        // Puts the space before a call rather than after it, so the text neither starts nor ends
        // with one and a test can compare it whole.
        void note(const std::wstring& call) {
            std::lock_guard lock(mutex_);
            if (!calls_.empty())
                calls_ += L' ';
            calls_ += call;
        }

      private:
        PassThrough& owner_;
        // Guards calls_, so that a test may read or clear the log while a hook is adding to it on
        // another thread.
        std::mutex mutex_;
        std::wstring calls_;
    };

    // The filter receives this before setting_, log_ and mode_ are built, so no hook may run until
    // the constructor has finished.
    explicit PassThrough(IUnknown* outer)
        : filter_(outer, kPassThroughClsid, kHooks, this), setting_(*this), log_(*this) {}

    // The cast is valid only for the exact pointer the constructor gave to filter_, because void*
    // carries no type to check.
    static PassThrough& self(void* owner) { return *static_cast<PassThrough*>(owner); }
    static const wchar_t* pinName(PIN_DIRECTION direction) {
        return direction == PINDIR_INPUT ? L"(in)" : L"(out)";
    }

    // Shared by both type checks. The bit count implied by the subtype must equal the one in the
    // header: a 16-bit subtype with biBitCount 8 is refused, and so is a subtype whose count comes
    // back as zero.
    static HRESULT acceptsInput(const AM_MEDIA_TYPE& input) {
        const VIDEOINFOHEADER* info = platform::videoInfoHeader(input);
        if (input.majortype != MEDIATYPE_Video || !info)
            return E_INVALIDARG;
        const WORD bits = platform::rawBitCount(input.subtype);
        return bits != 0 && info->bmiHeader.biBitCount == bits ? S_OK : E_INVALIDARG;
    }

    static HRESULT checkInputType(void* owner, const AM_MEDIA_TYPE& input) {
        // Logged before the decision, so refused types show up in the log too.
        self(owner).log_.note(L"CheckInputType");
        return acceptsInput(input);
    }

    static HRESULT checkTransform(void* owner, const AM_MEDIA_TYPE& input,
                                  const AM_MEDIA_TYPE& output) {
        self(owner).log_.note(L"CheckTransform");
        const HRESULT hr = acceptsInput(input);
        // Leaving here on a refused input is also what guarantees that the input has a header; in
        // is used below without a null check.
        if (hr != S_OK)
            return hr;
        const VIDEOINFOHEADER* in = platform::videoInfoHeader(input);
        const VIDEOINFOHEADER* out = platform::videoInfoHeader(output);
        if (output.majortype != MEDIATYPE_Video || output.subtype != kPassThroughSubtype || !out)
            return E_INVALIDARG;
        // The heights are compared with their sign. 480 against -480 is a mismatch, as the sign
        // gives the row order and the frame is copied without reordering rows.
        const bool same = out->bmiHeader.biWidth == in->bmiHeader.biWidth &&
                          out->bmiHeader.biHeight == in->bmiHeader.biHeight &&
                          out->bmiHeader.biBitCount == in->bmiHeader.biBitCount;
        return same ? S_OK : E_INVALIDARG;
    }

    static HRESULT getMediaType(void* owner, int position, MediaType& output) {
        self(owner).log_.note(L"GetMediaType(" + std::to_wstring(position) + L")");
        if (position < 0)
            return E_INVALIDARG;
        // This is a success code, so a caller that tests with SUCCEEDED would take it for a type;
        // the end of the list shows only in a comparison with S_OK.
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        // The single output type is the connected input type with another subtype, so size and bit
        // count pass checkTransform unchanged.
        const HRESULT hr = output.assign(self(owner).filter_.inputType());
        output.setSubtype(kPassThroughSubtype);
        return hr;
    }

    static HRESULT decideBufferSize(void* owner, IMemAllocator* allocator,
                                    ALLOCATOR_PROPERTIES* request) {
        self(owner).log_.note(L"DecideBufferSize");
        // Relies on an input type that acceptsInput has passed, which is why the header is used
        // without a null check.
        const VIDEOINFOHEADER* info = platform::videoInfoHeader(self(owner).filter_.inputType());
        request->cBuffers = std::max(request->cBuffers, 1L);
        request->cbBuffer = static_cast<long>(info->bmiHeader.biSizeImage);
        ALLOCATOR_PROPERTIES actual = {};
        const HRESULT hr = allocator->SetProperties(request, &actual);
        if (FAILED(hr))
            return hr;
        // An allocator may succeed and still grant less than was asked. With one buffer of 307200
        // bytes requested and 153600 granted, a frame would not fit, so the connection is refused
        // here.
        return actual.cBuffers < request->cBuffers || actual.cbBuffer < request->cbBuffer ? E_FAIL
                                                                                          : S_OK;
    }

    static HRESULT transform(void* owner, IMediaSample* input, IMediaSample* output) {
        LONGLONG frame = 0;
        LONGLONG next = 0;
        // The media time is the frame number that the modes go by, so a sample without one is an
        // error even when every frame is copied.
        if (input->GetMediaTime(&frame, &next) != S_OK)
            return E_UNEXPECTED;
        // Read once per frame, so a change made meanwhile through SetValue takes effect from the
        // next frame and cannot mix two modes in one.
        const LONG mode = self(owner).mode_;
        // Frames 0, 2 and 4 go on to the copy, while 1 and 3 return S_FALSE with the output
        // untouched.
        if (mode == kSkipOddFrames && frame % 2 == 1)
            return S_FALSE;
        // Frame 9 is still copied and frame 10 is the first to fail.
        if (mode == kFailFromFrame10 && frame >= 10)
            return kTransformFailure;
        const long length = input->GetActualDataLength();
        // Checked before the copy, since the input's valid length is compared with the output's
        // whole capacity; nothing is written when it does not fit.
        if (length > output->GetSize())
            return E_FAIL;
        BYTE* from = nullptr;
        BYTE* to = nullptr;
        input->GetPointer(&from);
        output->GetPointer(&to);
        std::memcpy(to, from, length);
        // The output buffer may be larger than the frame, so the valid length has to be set along
        // with the bytes.
        output->SetActualDataLength(length);
        return S_OK;
    }

    static HRESULT setMediaType(void* owner, PIN_DIRECTION direction, const AM_MEDIA_TYPE&) {
        self(owner).log_.note(std::wstring(L"SetMediaType") + pinName(direction));
        return S_OK;
    }

    static HRESULT completeConnect(void* owner, PIN_DIRECTION direction, IPin*) {
        self(owner).log_.note(std::wstring(L"CompleteConnect") + pinName(direction));
        return S_OK;
    }

    static HRESULT breakConnect(void* owner, PIN_DIRECTION direction) {
        self(owner).log_.note(std::wstring(L"BreakConnect") + pinName(direction));
        return S_OK;
    }

    static HRESULT queryInterface(void* owner, REFIID iid, void** out) {
        // The casts select the exact interface pointer to hand out, as the caller will use the
        // address as that interface's vtable pointer.
        if (iid == kTestSettingIid)
            return platform::giveInterface(static_cast<ITestSetting*>(&self(owner).setting_), out);
        if (iid == kHookLogIid)
            return platform::giveInterface(static_cast<IHookLog*>(&self(owner).log_), out);
        return E_NOINTERFACE;
    }

    // Deletes the object that contains filter_, so neither the filter nor its two extra interfaces
    // may be touched once this returns.
    static void destroy(void* owner) { delete &self(owner); }

    // Designated initializers must keep the order in which TransformHooks declares its members.
    static constexpr platform::TransformHooks kHooks = {
        .CheckInputType = checkInputType,
        .CheckTransform = checkTransform,
        .GetMediaType = getMediaType,
        .DecideBufferSize = decideBufferSize,
        .Transform = transform,
        .SetMediaType = setMediaType,
        .CompleteConnect = completeConnect,
        .BreakConnect = breakConnect,
        .QueryInterface = queryInterface,
        .Destroy = destroy,
    };

    // Declared first and so destroyed last, after the setting and the log that refer to its outer
    // unknown.
    platform::TransformFilter filter_;
    Setting setting_;
    HookLog log_;
    // Atomic because SetValue may come from a different thread than the one running transform.
    std::atomic<LONG> mode_{kCopyEveryFrame};
};

// A page with a check box and a trackbar: touching either makes it dirty; applying sends the
// trackbar's position to the filter's ITestSetting.
class TestPage {
  public:
    IUnknown* inner() { return page_.inner(); }

  private:
    friend IUnknown* platform::createInstance<TestPage>(IUnknown*, HRESULT*);

    explicit TestPage(IUnknown* outer)
        : page_(outer, kHooks, this, IDD_TEST_PAGE, IDS_TEST_PAGE_TITLE) {
        // The trackbar's window class must be registered before a dialog that contains one is
        // created, or the dialog creation fails.
        platform::PropertyPage::initCommonControls();
    }
    // Covers a page that is destroyed while still connected, which would otherwise keep the filter
    // alive.
    ~TestPage() {
        if (setting_)
            setting_->Release();
    }

    static TestPage& self(void* owner) { return *static_cast<TestPage*>(owner); }

    static HRESULT onConnect(void* owner, IUnknown* object) {
        TestPage& page = self(owner);
        ITestSetting* setting = nullptr;
        if (FAILED(object->QueryInterface(kTestSettingIid, reinterpret_cast<void**>(&setting))))
            return E_NOINTERFACE;
        // The old reference goes only after the new object has answered, so an object without
        // ITestSetting leaves the current connection as it was. The reference from QueryInterface
        // then passes to setting_.
        if (page.setting_)
            page.setting_->Release();
        page.setting_ = setting;
        // Read at connection time, because WM_INITDIALOG later places the trackbar from value_
        // without asking the filter.
        return setting->GetValue(&page.value_);
    }

    static HRESULT onDisconnect(void* owner) {
        TestPage& page = self(owner);
        if (!page.setting_)
            return E_UNEXPECTED;
        page.setting_->Release();
        page.setting_ = nullptr;
        return S_OK;
    }

    // Takes the position from the control itself, so it needs both an open dialog and a connected
    // setting. The check box only marks the page dirty; its state is not sent.
    static HRESULT onApplyChanges(void* owner) {
        TestPage& page = self(owner);
        const HWND trackbar = GetDlgItem(page.page_.window(), IDC_TEST_TRACKBAR);
        page.value_ = static_cast<LONG>(SendMessageW(trackbar, TBM_GETPOS, 0, 0));
        return page.setting_->SetValue(page.value_);
    }

    static INT_PTR onReceiveMessage(void* owner, HWND window, UINT message, WPARAM wParam,
                                    LPARAM lParam) {
        TestPage& page = self(owner);
        switch (message) {
            case WM_INITDIALOG: {
                const HWND trackbar = GetDlgItem(window, IDC_TEST_TRACKBAR);
                // The range comes before the position, because a trackbar clamps its position to
                // the current range. The limits are set without a redraw, which the position then
                // triggers.
                SendMessageW(trackbar, TBM_SETRANGEMIN, FALSE, kCopyEveryFrame);
                SendMessageW(trackbar, TBM_SETRANGEMAX, FALSE, kFailFromFrame10);
                SendMessageW(trackbar, TBM_SETPOS, TRUE, page.value_);
                return TRUE;
            }
            case WM_COMMAND:
                if (LOWORD(wParam) == IDC_TEST_CHECK && HIWORD(wParam) == BN_CLICKED) {
                    page.page_.setDirty();
                    return TRUE;
                }
                break;
            // A horizontal trackbar sends this to its parent when the user moves it, but not for
            // TBM_SETPOS, so placing it in WM_INITDIALOG leaves the page unchanged.
            case WM_HSCROLL:
                page.page_.setDirty();
                return TRUE;
        }
        return platform::PropertyPage::defaultMessage(window, message, wParam, lParam);
    }

    static void destroy(void* owner) { delete &self(owner); }

    static constexpr platform::PropertyPageHooks kHooks = {
        .OnConnect = onConnect,
        .OnDisconnect = onDisconnect,
        .OnActivate = nullptr,
        .OnDeactivate = nullptr,
        .OnApplyChanges = onApplyChanges,
        .OnReceiveMessage = onReceiveMessage,
        .Apply = nullptr,
        .Destroy = destroy,
    };

    platform::PropertyPage page_;
    // An owned reference, held from onConnect until onDisconnect or the destructor.
    ITestSetting* setting_ = nullptr;
    LONG value_ = 0;
};

const REGPINTYPES kInputTypes[] = {
    {&MEDIATYPE_Video, &platform::kRawSubtype8},
    {&MEDIATYPE_Video, &platform::kRawSubtype16BigEndian},
    {&MEDIATYPE_Video, &platform::kRawSubtype16LittleEndian},
    {&MEDIATYPE_Video, &platform::kRawSubtype12Packed},
};
const REGPINTYPES kOutputTypes[] = {{&MEDIATYPE_Video, &kPassThroughSubtype}};
// The counts 4 and 1 must match the lengths of the type arrays. These pin names are for
// registration; the live pins are found by the ids "In" and "Out".
const REGFILTERPINS kPins[] = {
    {const_cast<LPWSTR>(L"Input"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, L"Output", 4,
     kInputTypes},
    {const_cast<LPWSTR>(L"Output"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, L"Input", 1,
     kOutputTypes},
};
// The mapper test searches from MERIT_NORMAL upwards, so a lower merit would hide the filter from
// it.
const platform::FilterSetup kPassThroughSetup = {MERIT_NORMAL, 2, kPins};

// The page has no filter setup, being a plain COM class without pins or merit. All four exports
// read this table, so an entry added here is created, registered and unregistered alike.
const platform::FactoryTemplate kTemplates[] = {
    {kPassThroughName, &kPassThroughClsid, platform::createInstance<PassThrough>,
     &kPassThroughSetup},
    {kTestPageName, &kTestPageClsid, platform::createInstance<TestPage>, nullptr},
};

}  // namespace
}  // namespace vobx::test

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
    return vobx::platform::getClassObject(vobx::test::kTemplates, clsid, iid, out);
}

// The tests expect S_OK only when no object, class object or server lock is left.
STDAPI DllCanUnloadNow() {
    return vobx::platform::canUnloadNow();
}

STDAPI DllRegisterServer() {
    return vobx::platform::registerServer(vobx::test::kTemplates);
}

STDAPI DllUnregisterServer() {
    return vobx::platform::unregisterServer(vobx::test::kTemplates);
}

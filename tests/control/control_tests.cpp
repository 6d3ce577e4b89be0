// The control and capability interfaces as an application meets them: the filter created with
// CoCreateInstance from the registered Vobx.ax, every call through the public header's
// interfaces, and every test ending with the filter's references back to zero.

#include <windows.h>

#include <dshow.h>
#include <vobx/bayer_to_rgb.h>
#include <vobx/colour.h>
#include <vobx/convert.h>
#include <vobx/tone.h>

#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/control/public_header_c.h"
#include "tests/support/windows/support.h"
#include "tests/support/random_frame.h"

namespace vobx::test {
namespace {

using Matrix = std::array<SHORT, 12>;
// Drives the registered filter through its COM interfaces and compares the answers with fixed
// values or with the conversion core linked into this program. Most tests create a Filter, which
// holds one control and one capability reference and expects the last release to reach zero, so a
// leaked reference fails the test that caused it. The identity and aggregation tests count
// references by hand. The ConvertFrame tests mirror the calls they make in an Expectation and
// compare output bytes. A Matrix is three rows of four, where 4096 stands for 1.0, as in this
// identity.
constexpr Matrix kIdentity = {4096, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 4096, 0};

// A filter created for one test, with its control and capability interfaces.
class Filter {
  public:
    // Takes the control interface first and asks it for the capabilities, so both references
    // belong to one object. Failures are only recorded, because a constructor can't use the
    // asserting macros; each test must therefore check the pointer it needs before using it.
    Filter() {
        EXPECT_EQ(CoCreateInstance(CLSID_BayerToRgb, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IBayerToRgbControl1, reinterpret_cast<void**>(&control)),
                  S_OK);
        if (control) {
            EXPECT_EQ(control->QueryInterface(IID_IBayerToRgbCapabilities1,
                                              reinterpret_cast<void**>(&capabilities)),
                      S_OK);
        }
    }
    // The control reference goes last and must bring the shared count to zero. A test that forgets
    // to release an interface it queried fails here.
    ~Filter() {
        if (capabilities) {
            capabilities->Release();
        }
        if (control) {
            EXPECT_EQ(control->Release(), 0u);
        }
    }
    // A copy would hold the same two pointers without references of its own and release them a
    // second time.
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    IBayerToRgbControl* control = nullptr;
    IBayerToRgbCapabilities* capabilities = nullptr;
};

TEST(Identities, EveryIdentityAnswersOneObject) {
    IUnknown* filter = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_BayerToRgb, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&filter)),
              S_OK);
    const IID* controls[] = {&IID_IBayerToRgbControl1, &IID_IBayerToRgbControl2,
                             &IID_IBayerToRgbControl3, &IID_IBayerToRgbControl4,
                             &IID_IBayerToRgbControl5, &IID_IBayerToRgbControl6};
    const IID* capabilities[] = {&IID_IBayerToRgbCapabilities1, &IID_IBayerToRgbCapabilities2};
    const IID* platform[] = {&IID_ISpecifyPropertyPages, &IID_IBaseFilter, &IID_IMediaFilter,
                             &IID_IPersist, &IID_IUnknown};
    // Kept for comparison after its reference is given back. The pointer stays valid because the
    // test's own reference in filter keeps the object alive.
    void* firstControl = nullptr;
    for (const IID* iid : controls) {
        void* answer = nullptr;
        ASSERT_EQ(filter->QueryInterface(*iid, &answer), S_OK);
        if (!firstControl) {
            firstControl = answer;
        }
        EXPECT_EQ(answer, firstControl);  // one interface, whichever identity asked for it
        static_cast<IUnknown*>(answer)->Release();
    }
    void* firstCapabilities = nullptr;
    for (const IID* iid : capabilities) {
        void* answer = nullptr;
        ASSERT_EQ(filter->QueryInterface(*iid, &answer), S_OK);
        if (!firstCapabilities) {
            firstCapabilities = answer;
        }
        EXPECT_EQ(answer, firstCapabilities);
        static_cast<IUnknown*>(answer)->Release();
    }
    for (const IID* iid : platform) {
        EXPECT_TRUE(hasInterface(filter, *iid));
    }
    // The filter only names its property pages through ISpecifyPropertyPages; it isn't one itself.
    // A lenient QueryInterface that answered unknown identities would be caught here.
    EXPECT_TRUE(lacksInterface(filter, IID_IPropertyPage));
    EXPECT_TRUE(lacksInterface(filter, IID_IKsPropertySet));

    // Every interface reaches every other and the same identity unknown.
    auto* control = static_cast<IBayerToRgbControl*>(firstControl);
    // The loop has already released the reference behind this pointer, so the test takes one of
    // its own before it uses the interface further.
    control->AddRef();
    IUnknown* unknown = nullptr;
    ASSERT_EQ(control->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    // COM compares objects by their IUnknown pointer, so a query for it must give the same address
    // from whichever interface it starts.
    EXPECT_EQ(unknown, filter);
    unknown->Release();
    EXPECT_TRUE(hasInterface(control, IID_IBayerToRgbCapabilities2));
    EXPECT_TRUE(hasInterface(control, IID_IBaseFilter));
    EXPECT_EQ(control->QueryInterface(IID_IBayerToRgbControl3, nullptr), E_POINTER);
    EXPECT_EQ(filter->QueryInterface(IID_IBayerToRgbControl3, nullptr), E_POINTER);
    // Interfaces share the object's one count.
    const ULONG before = refCount(filter);
    control->AddRef();
    EXPECT_EQ(refCount(filter), before + 1);
    // Two references end here, the one added for the count and the one taken when the control
    // pointer was put back to use. That leaves the creating reference, and its release must reach
    // zero.
    control->Release();
    control->Release();
    EXPECT_EQ(filter->Release(), 0u);
}

// An outer object that aggregates the filter: its own count, and the inner unknown it holds.
class Outer final : public IUnknown {
  public:
    // Answers IUnknown itself, which makes this object the identity of the whole aggregate, and
    // passes other identities to the inner unknown. The counter lets a test see that a query made
    // on an inner interface really came through here.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) {
            return E_POINTER;
        }
        if (iid == IID_IUnknown) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        ++delegatedQueries;
        return inner ? inner->QueryInterface(iid, out) : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Reaching zero deletes nothing, as the object lives on the test's stack. The count serves
    // only to be compared.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }

    // The reference to the filter's own unknown. The test gives it back by hand once the
    // interfaces obtained through it are released.
    IUnknown* inner = nullptr;
    ULONG refs = 1;
    int delegatedQueries = 0;
};

TEST(Identities, UsableFromC) {
    IUnknown* filter = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_BayerToRgb, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&filter)),
              S_OK);
    EXPECT_EQ(vobxCallFromC(filter), 52 * 100 + 44);
    // The C code must give back the references it takes, or this release would not reach zero.
    EXPECT_EQ(filter->Release(), 0u);
}

TEST(Aggregation, InterfacesDelegateToTheOuterObject) {
    Outer outer;
    // An aggregated object can only be asked for its inner unknown.
    IUnknown* refused = reinterpret_cast<IUnknown*>(1);
    // With an outer object COM allows only IUnknown at creation: any other interface would
    // delegate its count outward and leave the outer object no way to own the inner one.
    EXPECT_EQ(CoCreateInstance(CLSID_BayerToRgb, &outer, CLSCTX_INPROC_SERVER,
                               IID_IBayerToRgbControl1, reinterpret_cast<void**>(&refused)),
              E_NOINTERFACE);
    ASSERT_EQ(CoCreateInstance(CLSID_BayerToRgb, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&outer.inner)),
              S_OK);
    // Creation must leave the outer count alone. An inner object holding a reference on its outer
    // would form a cycle, and neither could ever be destroyed.
    EXPECT_EQ(outer.refs, 1u);
    EXPECT_EQ(refCount(outer.inner), 1u);  // the inner unknown keeps its own count

    for (const IID* iid :
         {&IID_IBayerToRgbControl4, &IID_IBayerToRgbCapabilities2, &IID_ISpecifyPropertyPages}) {
        IUnknown* part = nullptr;
        // Asked on the inner unknown, the filter returns an interface whose AddRef goes outward:
        // the outer count rises from 1 to 2 while the inner count stays at 1.
        ASSERT_EQ(outer.inner->QueryInterface(*iid, reinterpret_cast<void**>(&part)), S_OK);
        EXPECT_EQ(outer.refs, 2u);  // the reference went to the outer object
        EXPECT_EQ(refCount(outer.inner), 1u);
        // IUnknown through any part is the outer object; other queries go there too.
        IUnknown* identity = nullptr;
        ASSERT_EQ(part->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
        EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
        identity->Release();
        // The query on the part must travel to the outer object, which counts it and forwards it
        // to the inner unknown. An answer given directly by the part would leave the counter as it
        // was.
        const int queries = outer.delegatedQueries;
        IUnknown* base = nullptr;
        ASSERT_EQ(part->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&base)), S_OK);
        EXPECT_EQ(outer.delegatedQueries, queries + 1);
        base->Release();
        part->Release();
        EXPECT_EQ(outer.refs, 1u);
    }
    // Methods work on the aggregated object as on a plain one.
    IBayerToRgbControl* control = nullptr;
    ASSERT_EQ(
        outer.inner->QueryInterface(IID_IBayerToRgbControl2, reinterpret_cast<void**>(&control)),
        S_OK);
    EXPECT_EQ(control->SetDemosaicingMethod(2), S_OK);
    LONG method = -5;
    EXPECT_EQ(control->GetDemosaicingMethod(&method), S_OK);
    EXPECT_EQ(method, 2);
    // The interface must go before the inner unknown does, since its Release still runs in the
    // filter and passes on to the outer object.
    control->Release();
    EXPECT_EQ(outer.inner->Release(), 0u);
    EXPECT_EQ(outer.refs, 1u);
}

TEST(Control, InitialStateAndVersion) {
    Filter f;
    ASSERT_TRUE(f.control);
    LONG value = 0;
    EXPECT_EQ(f.control->GetDemosaicingMethod(&value), S_OK);
    // -1 means that nothing was chosen yet. ConvertFrame replaces it with a default the first time
    // it has to settle one.
    EXPECT_EQ(value, -1);
    EXPECT_EQ(f.control->GetCorrectionMatrix(&value), S_OK);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(f.control->GetVersion(&value), S_OK);
    EXPECT_EQ(value, 0x0100002A);
    // The low byte comes first in memory, so 0x0100002A is stored as 2A 00 00 01, which is 42, 0,
    // 0, 1.
    const BYTE inMemory[4] = {42, 0, 0, 1};
    EXPECT_EQ(std::memcmp(&value, inMemory, 4), 0);
    // Variables start at values the getters should not return, so a getter that reports success
    // without writing is noticed.
    LONG flipX = 7, flipY = 7;
    EXPECT_EQ(f.control->GetFlip(&flipX, &flipY), S_OK);
    EXPECT_EQ(flipX, 0);
    EXPECT_EQ(flipY, 0);
    double u = 0, v = 0;
    EXPECT_EQ(f.control->GetSaturation(&u, &v), S_OK);
    EXPECT_EQ(u, 1.0);
    EXPECT_EQ(v, 1.0);
    EXPECT_EQ(f.control->GetWhiteBalance(&u, &v), S_OK);
    EXPECT_EQ(u, 0.0);
    EXPECT_EQ(v, 0.0);
    double d = -1;
    EXPECT_EQ(f.control->GetHue(&d), S_OK);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(f.control->GetGain(&d), S_OK);
    EXPECT_EQ(d, 1.0);
    Matrix m{};
    EXPECT_EQ(f.control->GetCustomMatrix(m.data()), S_OK);
    EXPECT_EQ(m, kIdentity);
    LONG gamma = 0, contrast = 0, brightness = 7;
    // The getters accept 0 as their second argument, although SetToneTable refuses the same number
    // as a selector.
    EXPECT_EQ(f.control->GetGamma(&gamma, 0), S_OK);
    EXPECT_EQ(f.control->GetContrast(&contrast, 0), S_OK);
    EXPECT_EQ(f.control->GetBrightness(&brightness, 0), S_OK);
    EXPECT_EQ(gamma, 100);
    EXPECT_EQ(contrast, 100);
    EXPECT_EQ(brightness, 0);
}

TEST(Control, MethodAndIndexSetters) {
    Filter f;
    ASSERT_TRUE(f.control);
    struct Case {
        LONG value;
        HRESULT method;
        HRESULT index;
    };
    // The same number goes to both setters. Values 3, 4, 14 and 16 are refused as methods but
    // accepted as matrix indices; 17, -1 and the largest LONG are refused by both.
    const Case cases[] = {
        {0, S_OK, S_OK},        {1, S_OK, S_OK},        {2, S_OK, S_OK},
        {3, S_FALSE, S_OK},     {8, S_OK, S_OK},        {9, S_OK, S_OK},
        {4, S_FALSE, S_OK},     {14, S_FALSE, S_OK},    {16, S_FALSE, S_OK},
        {17, S_FALSE, S_FALSE}, {-1, S_FALSE, S_FALSE}, {0x7FFFFFFF, S_FALSE, S_FALSE},
    };
    // Follow what the filter should hold. A refusal must keep the last accepted value: after 3 the
    // method is still 2, while the index has moved on to 3.
    LONG storedMethod = -1, storedIndex = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // S_FALSE counts as success for the SUCCEEDED macro, so a refusal can be told apart only
        // by comparing with S_OK, as is done here.
        EXPECT_EQ(f.control->SetDemosaicingMethod(c.value), c.method);
        if (c.method == S_OK) {
            storedMethod = c.value;
        }
        LONG now = -2;
        EXPECT_EQ(f.control->GetDemosaicingMethod(&now), S_OK);
        EXPECT_EQ(now, storedMethod);
        EXPECT_EQ(f.control->SetCorrectionMatrix(c.value), c.index);
        if (c.index == S_OK) {
            storedIndex = c.value;
        }
        EXPECT_EQ(f.control->GetCorrectionMatrix(&now), S_OK);
        EXPECT_EQ(now, storedIndex);
    }
}

TEST(Capabilities, MethodListsAndTheirCountRules) {
    Filter f;
    ASSERT_TRUE(f.capabilities);
    IBayerToRgbCapabilities* c = f.capabilities;
    ULONG count = 0;
    EXPECT_EQ(c->GetDemosaicingMethods(nullptr, nullptr), E_INVALIDARG);
    // The count goes in as the room in the array and comes back as the number of entries there
    // are. Claiming room for two without giving an array is refused; room for none makes the call
    // a plain query.
    count = 2;
    EXPECT_EQ(c->GetDemosaicingMethods(&count, nullptr), E_INVALIDARG);
    count = 0;
    EXPECT_EQ(c->GetDemosaicingMethods(&count, nullptr), S_OK);
    EXPECT_EQ(count, 5u);
    std::array<LONG, 8> methods;
    methods.fill(-7);
    // With room for two, two entries are written and the count still answers five, so the caller
    // learns how much to provide. The -7 behind them shows that writing stopped in time.
    count = 2;
    EXPECT_EQ(c->GetDemosaicingMethods(&count, methods.data()), S_OK);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(methods[0], 0);
    EXPECT_EQ(methods[1], 1);
    EXPECT_EQ(methods[2], -7);
    count = 8;
    EXPECT_EQ(c->GetDemosaicingMethods(&count, methods.data()), S_OK);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ((std::array<LONG, 6>{methods[0], methods[1], methods[2], methods[3], methods[4],
                                   methods[5]}),
              (std::array<LONG, 6>{0, 1, 2, 3, 8, -7}));

    // Without a camera no table slot is filled: 0, 14, 15, 16.
    EXPECT_EQ(c->GetCorrectionMatrices(nullptr, methods.data()), E_INVALIDARG);
    count = 1;
    EXPECT_EQ(c->GetCorrectionMatrices(&count, nullptr), E_INVALIDARG);
    count = 0;
    EXPECT_EQ(c->GetCorrectionMatrices(&count, nullptr), S_OK);
    EXPECT_EQ(count, 4u);
    methods.fill(-7);
    // One place short of the four entries: 0, 14 and 15 arrive, 16 is left out, and the count
    // still answers 4.
    count = 3;
    EXPECT_EQ(c->GetCorrectionMatrices(&count, methods.data()), S_OK);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ((std::array<LONG, 4>{methods[0], methods[1], methods[2], methods[3]}),
              (std::array<LONG, 4>{0, 14, 15, -7}));

    struct Supported {
        LONG method;
        LONG supported;
    };
    const Supported table[] = {{0, 1}, {1, 1}, {2, 1},  {3, 1}, {8, 1},
                               {9, 0}, {4, 0}, {-1, 0}, {16, 0}};
    for (const Supported& s : table) {
        SCOPED_TRACE(s.method);
        LONG answer = -1;
        EXPECT_EQ(c->IsDemosaicingMethodSupported(s.method, &answer), S_OK);
        EXPECT_EQ(answer, s.supported);
    }
    EXPECT_EQ(c->IsDemosaicingMethodSupported(0, nullptr), E_INVALIDARG);
    // 3 is advertised but refused, 9 accepted but not advertised.
    EXPECT_EQ(f.control->SetDemosaicingMethod(3), S_FALSE);
    EXPECT_EQ(f.control->SetDemosaicingMethod(9), S_OK);
}

TEST(Capabilities, CorrectionMatrixValues) {
    Filter f;
    ASSERT_TRUE(f.capabilities);
    // Different values, some negative and one of them in the last column, so swapped, transposed
    // or dropped entries would show.
    const Matrix custom = {4000, 10, -20, 0, 30, 4100, -40, 0, 50, -60, 4200, 7};
    ASSERT_EQ(f.control->SetCustomMatrix(custom.data()), S_OK);
    // Preloaded into the target before each call. For an index without a matrix the call succeeds
    // with filled at 0 and must leave these numbers alone.
    const Matrix untouched = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    struct Case {
        ULONG index;
        LONG filled;
        Matrix values;
    };
    // Index 14 reads as the identity because the colour settings are still neutral, while 15 and
    // 16 both answer the custom matrix. Slots 1 and 13 are empty without a camera, and an index
    // past 16 is treated like an empty slot, not as an error.
    const Case cases[] = {
        {0, 1, kIdentity}, {14, 1, kIdentity}, {15, 1, custom},    {16, 1, custom},
        {1, 0, untouched}, {13, 0, untouched}, {17, 0, untouched}, {0xFFFFFFFFu, 0, untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        LONG filled = -1;
        Matrix values = untouched;
        EXPECT_EQ(f.capabilities->GetCorrectionMatrixValues(c.index, &filled, values.data()), S_OK);
        EXPECT_EQ(filled, c.filled);
        EXPECT_EQ(values, c.values);
    }
    Matrix values{};
    EXPECT_EQ(f.capabilities->GetCorrectionMatrixValues(0, nullptr, values.data()), E_INVALIDARG);
    // Values to write and nowhere to write them; nothing to write needs no place.
    LONG filled = -1;
    EXPECT_EQ(f.capabilities->GetCorrectionMatrixValues(14, &filled, nullptr), E_POINTER);
    EXPECT_EQ(f.capabilities->GetCorrectionMatrixValues(15, &filled, nullptr), E_POINTER);
    EXPECT_EQ(f.capabilities->GetCorrectionMatrixValues(2, &filled, nullptr), S_OK);
    EXPECT_EQ(filled, 0);
    EXPECT_EQ(f.capabilities->GetCorrectionMatrixValues(17, &filled, nullptr), S_OK);
    EXPECT_EQ(filled, 0);
}

TEST(Capabilities, AttachCameraWithoutObject) {
    Filter f;
    ASSERT_TRUE(f.capabilities);
    // A missing camera object answers E_FAIL, unlike the missing output pointers of the control
    // interface, which mostly answer E_POINTER.
    EXPECT_EQ(f.capabilities->AttachCamera(nullptr), E_FAIL);
}

TEST(Control, ColourSettersAndReadOuts) {
    Filter f;
    ASSERT_TRUE(f.control);
    IBayerToRgbControl* c = f.control;
    // The values are not limited to any range.
    EXPECT_EQ(c->SetSaturation(-3.5, 12.25), S_OK);
    EXPECT_EQ(c->SetHue(725.0), S_OK);
    EXPECT_EQ(c->SetGain(-0.5), S_OK);
    EXPECT_EQ(c->SetWhiteBalance(0.125, -4.0), S_OK);
    double u = 0, v = 0, d = 0;
    EXPECT_EQ(c->GetSaturation(&u, &v), S_OK);
    EXPECT_EQ(u, -3.5);
    EXPECT_EQ(v, 12.25);
    EXPECT_EQ(c->GetHue(&d), S_OK);
    EXPECT_EQ(d, 725.0);
    EXPECT_EQ(c->GetGain(&d), S_OK);
    EXPECT_EQ(d, -0.5);
    EXPECT_EQ(c->GetWhiteBalance(&u, &v), S_OK);
    EXPECT_EQ(u, 0.125);
    EXPECT_EQ(v, -4.0);

    // The matrix in force: index 0 reads as the identity; 14 neutral is the exact identity;
    // 14 without saturation is the Y row in all three rows.
    ASSERT_EQ(c->SetSaturation(1, 1), S_OK);
    ASSERT_EQ(c->SetHue(0), S_OK);
    ASSERT_EQ(c->SetGain(1), S_OK);
    ASSERT_EQ(c->SetWhiteBalance(0, 0), S_OK);
    Matrix m{};
    ASSERT_EQ(c->SetCorrectionMatrix(0), S_OK);
    EXPECT_EQ(c->GetActiveMatrix(m.data()), S_OK);
    EXPECT_EQ(m, kIdentity);
    ASSERT_EQ(c->SetCorrectionMatrix(14), S_OK);
    EXPECT_EQ(c->GetActiveMatrix(m.data()), S_OK);
    EXPECT_EQ(m, kIdentity);
    // Without saturation the rows become equal and the pixel turns grey. The entries are the luma
    // weights times 4096, cut: 0.114 gives 466, 0.587 gives 2404 and 0.299 gives 1224. The columns
    // therefore run blue, green, red.
    ASSERT_EQ(c->SetSaturation(0, 0), S_OK);
    EXPECT_EQ(c->GetActiveMatrix(m.data()), S_OK);
    EXPECT_EQ(m, (Matrix{466, 2404, 1224, 0, 466, 2404, 1224, 0, 466, 2404, 1224, 0}));
    // Index 16 takes the custom matrix unchanged, only clamped.
    const Matrix custom = {32767, 0, 0, 0, 0, -32768, 0, 0, 0, 0, 100, 0};
    ASSERT_EQ(c->SetCustomMatrix(custom.data()), S_OK);
    ASSERT_EQ(c->SetCorrectionMatrix(16), S_OK);
    EXPECT_EQ(c->GetActiveMatrix(m.data()), S_OK);
    // Only the matrix in force is clamped, here from 32767 to 32763, while -32768 passes
    // unchanged. The stored custom matrix keeps the numbers it was given.
    EXPECT_EQ(m, (Matrix{32763, 0, 0, 0, 0, -32768, 0, 0, 0, 0, 100, 0}));
    EXPECT_EQ(c->GetCustomMatrix(m.data()), S_OK);
    EXPECT_EQ(m, custom);
}

TEST(Control, WhiteBalanceAsAColour) {
    Filter f;
    ASSERT_TRUE(f.control);
    IBayerToRgbControl* c = f.control;
    double r = 0, g = 0, b = 0;
    EXPECT_EQ(c->GetWhiteBalanceColor(&r, &g, &b), S_OK);
    EXPECT_NEAR(r, 1.0, 1e-9);
    EXPECT_NEAR(g, 1.0, 1e-9);
    EXPECT_NEAR(b, 1.0, 1e-9);
    // The colour is kept as gain and white balance, not as three numbers. Reading it back converts
    // in the other direction, so the comparison allows a small rounding error.
    EXPECT_EQ(c->SetWhiteBalanceColor(0.9, 1.0, 1.2), S_OK);
    EXPECT_EQ(c->GetWhiteBalanceColor(&r, &g, &b), S_OK);
    EXPECT_NEAR(r, 0.9, 1e-9);
    EXPECT_NEAR(g, 1.0, 1e-9);
    EXPECT_NEAR(b, 1.2, 1e-9);
    // No saturation to divide by: refused, nothing changes.
    double gain = 0;
    EXPECT_EQ(c->GetGain(&gain), S_OK);
    // The U saturation alone is made too small. One weak channel is enough to refuse the colour,
    // and the gain must not have been changed before the refusal.
    ASSERT_EQ(c->SetSaturation(0.05, 1.0), S_OK);
    EXPECT_EQ(c->SetWhiteBalanceColor(1, 1, 1), E_FAIL);
    double after = 0;
    EXPECT_EQ(c->GetGain(&after), S_OK);
    EXPECT_EQ(after, gain);

    // One-push white balance: refused for index 0 and 16; a reddish grey lowers V.
    ASSERT_EQ(c->SetSaturation(1, 1), S_OK);
    ASSERT_EQ(c->SetWhiteBalance(0, 0), S_OK);
    for (const LONG refused : {0, 16}) {
        ASSERT_EQ(c->SetCorrectionMatrix(refused), S_OK);
        EXPECT_EQ(c->OnePushWhiteBalance(1.2, 1.0, 0.9), E_FAIL);
    }
    ASSERT_EQ(c->SetCorrectionMatrix(14), S_OK);
    EXPECT_EQ(c->OnePushWhiteBalance(1.2, 1.0, 0.9), S_OK);
    double u = 0, v = 0;
    EXPECT_EQ(c->GetWhiteBalance(&u, &v), S_OK);
    EXPECT_LT(v, 0.0);
}

TEST(Control, MissingPointers) {
    Filter f;
    ASSERT_TRUE(f.control);
    IBayerToRgbControl* c = f.control;
    LONG l = 0;
    double d = 0;
    SHORT m[12] = {};
    // The calls run while this array is being filled; the loop below only compares. The tone
    // functions differ among themselves: SetToneTable without data answers E_POINTER, while the
    // getters answer E_INVALIDARG for a missing output.
    const struct {
        const char* what;
        HRESULT result;
        HRESULT expected;
    } cases[] = {
        {"GetDemosaicingMethod", c->GetDemosaicingMethod(nullptr), E_POINTER},
        {"GetCorrectionMatrix", c->GetCorrectionMatrix(nullptr), E_POINTER},
        {"SetCustomMatrix", c->SetCustomMatrix(nullptr), E_POINTER},
        {"GetVersion", c->GetVersion(nullptr), E_POINTER},
        {"GetFlip x", c->GetFlip(nullptr, &l), E_POINTER},
        {"GetFlip y", c->GetFlip(&l, nullptr), E_POINTER},
        {"GetSaturation", c->GetSaturation(&d, nullptr), E_POINTER},
        {"GetHue", c->GetHue(nullptr), E_POINTER},
        {"GetGain", c->GetGain(nullptr), E_POINTER},
        {"GetWhiteBalance", c->GetWhiteBalance(nullptr, &d), E_POINTER},
        {"GetCustomMatrix", c->GetCustomMatrix(nullptr), E_POINTER},
        {"GetActiveMatrix", c->GetActiveMatrix(nullptr), E_POINTER},
        {"GetWhiteBalanceColor", c->GetWhiteBalanceColor(&d, &d, nullptr), E_POINTER},
        {"ConvertFrame output",
         c->ConvertFrame(nullptr, reinterpret_cast<BYTE*>(m), 24, nullptr, nullptr), E_POINTER},
        {"ConvertFrame input",
         c->ConvertFrame(reinterpret_cast<BYTE*>(m), nullptr, 24, nullptr, nullptr), E_POINTER},
        {"SetToneTable data", c->SetToneTable(nullptr, 256, BAYERTORGB_TONE_SELECTOR), E_POINTER},
        {"GetToneTable length", c->GetToneTable(reinterpret_cast<BYTE*>(m), nullptr, 0),
         E_INVALIDARG},
        {"GetGamma", c->GetGamma(nullptr, 0), E_INVALIDARG},
        {"GetContrast", c->GetContrast(nullptr, 0), E_INVALIDARG},
        {"GetBrightness", c->GetBrightness(nullptr, 0), E_INVALIDARG},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(test.result, test.expected) << test.what;
    }
    ISpecifyPropertyPages* pages = nullptr;
    ASSERT_EQ(c->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages)), S_OK);
    EXPECT_EQ(pages->GetPages(nullptr), E_POINTER);
    pages->Release();
}

// Registered but not called in this file's tests, since no stream is run here. Its signature and
// calling convention must match BayerToRgbFrameCallback.
HRESULT __stdcall ignoreFrame(LONG_PTR, BYTE*, LONG, LONG) {
    return S_OK;
}

TEST(Control, FrameCallbackRegistration) {
    Filter f;
    ASSERT_TRUE(f.control);
    const BayerToRgbFrameCallback fn = ignoreFrame;
    // 48 is refused for the callback although ConvertFrame can write that depth, and -24 is
    // refused rather than read as a bottom-up 24.
    for (const LONG depth : {1, 16, 48, -24}) {
        EXPECT_EQ(f.control->SetFrameCallback(fn, 1, depth), E_FAIL) << depth;
    }
    // Depth 0 is accepted beside 8, 24 and 32. Here it comes with a callback, and at the end of
    // the test it comes without one.
    for (const LONG depth : {8, 24, 32, 0}) {
        EXPECT_EQ(f.control->SetFrameCallback(fn, 1, depth), S_OK) << depth;
    }
    // A forced depth without a callback is accepted.
    EXPECT_EQ(f.control->SetFrameCallback(nullptr, 0, 24), S_OK);
    // Unconnected, another callback may replace the registered one.
    EXPECT_EQ(f.control->SetFrameCallback(fn, 2, 24), S_OK);
    EXPECT_EQ(f.control->SetFrameCallback(fn, 3, 32), S_OK);
    // A null callback with depth 0 removes the registration, so the filter goes away without a
    // callback set.
    EXPECT_EQ(f.control->SetFrameCallback(nullptr, 0, 0), S_OK);
}

TEST(Control, ToneRecord) {
    Filter f;
    ASSERT_TRUE(f.control);
    IBayerToRgbControl* c = f.control;
    constexpr LONG kSelector = BAYERTORGB_TONE_SELECTOR;
    std::vector<BYTE> data(300);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<BYTE>(255 - i);
    }
    // The gamma must be written over the falling fill, whose four bytes at 256 would read as a
    // negative number and have the full record refused.
    const LONG parameters[3] = {180, 90, 250};  // gamma, contrast, brightness after the table
    std::memcpy(data.data() + 256, parameters, sizeof parameters);
    // Selector and length rules.
    struct Set {
        ULONG length;
        LONG selector;
        HRESULT expected;
    };
    const Set refusals[] = {{256, 14, BAYERTORGB_SELECTOR_NOT_SUPPORTED},
                            {256, 0, BAYERTORGB_SELECTOR_NOT_SUPPORTED},
                            {1, kSelector, E_INVALIDARG},
                            {200, kSelector, E_INVALIDARG},
                            {255, kSelector, E_INVALIDARG},
                            {257, kSelector, E_INVALIDARG},
                            {267, kSelector, E_INVALIDARG}};
    for (const Set& s : refusals) {
        SCOPED_TRACE(s.length);
        EXPECT_EQ(c->SetToneTable(data.data(), s.length, s.selector), s.expected);
        // A null buffer with length 0 asks for the size. Nothing was stored before the loop, so an
        // answer of 0 shows that the refused call left no partial record behind.
        ULONG length = 0;
        EXPECT_EQ(c->GetToneTable(nullptr, &length, 0), BAYERTORGB_MORE_DATA);
        EXPECT_EQ(length, 0u);  // nothing stored
    }
    EXPECT_EQ(c->SetGamma(150, 14), BAYERTORGB_SELECTOR_NOT_SUPPORTED);

    // 300 bytes are cut to 268; the length query answers 234 with the valid size.
    ASSERT_EQ(c->SetToneTable(data.data(), 300, kSelector), S_OK);
    ULONG length = 0;
    EXPECT_EQ(c->GetToneTable(nullptr, &length, 3), BAYERTORGB_MORE_DATA);
    EXPECT_EQ(length, 268u);
    std::vector<BYTE> back(300, 0xEE);
    length = 300;
    EXPECT_EQ(c->GetToneTable(back.data(), &length, 0), S_OK);
    EXPECT_EQ(length, 268u);
    // The whole record comes back as it was passed, parameters included. The table bytes are not
    // rebuilt from the gamma of 180 that follows them.
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 268, data.begin()));
    EXPECT_EQ(back[268], 0xEE);
    length = 10;
    EXPECT_EQ(c->GetToneTable(nullptr, &length, 0), E_INVALIDARG);
    back.assign(300, 0xEE);
    // The length is not set again after the refused call: it must still be 10, so this copy stops
    // after ten bytes and leaves the eleventh at 0xEE.
    EXPECT_EQ(c->GetToneTable(back.data(), &length, 0), S_OK);
    EXPECT_EQ(length, 268u);
    EXPECT_EQ(back[9], data[9]);
    EXPECT_EQ(back[10], 0xEE);

    // A 256-byte record has no parameters: the getters answer the defaults.
    ASSERT_EQ(c->SetToneTable(data.data(), 256, kSelector), S_OK);
    LONG gamma = 0;
    // Reads 100 and not the 180 of the record before it. The unusual second argument shows that
    // the getter doesn't insist on the tone selector.
    EXPECT_EQ(c->GetGamma(&gamma, 99), S_OK);
    EXPECT_EQ(gamma, 100);
    // Length 0 removes the table; no data is needed for it.
    EXPECT_EQ(c->SetToneTable(nullptr, 0, kSelector), S_OK);
    length = 0;
    EXPECT_EQ(c->GetToneTable(nullptr, &length, 0), BAYERTORGB_MORE_DATA);
    EXPECT_EQ(length, 0u);
}

TEST(Control, ToneParameters) {
    Filter f;
    ASSERT_TRUE(f.control);
    IBayerToRgbControl* c = f.control;
    constexpr LONG kSelector = BAYERTORGB_TONE_SELECTOR;
    // The first parameter creates the record with the other two at their defaults.
    ASSERT_EQ(c->SetGamma(150, kSelector), S_OK);
    LONG gamma = 0, contrast = 0, brightness = 1;
    EXPECT_EQ(c->GetGamma(&gamma, 0), S_OK);
    EXPECT_EQ(c->GetContrast(&contrast, 0), S_OK);
    EXPECT_EQ(c->GetBrightness(&brightness, 0), S_OK);
    EXPECT_EQ(gamma, 150);
    EXPECT_EQ(contrast, 100);
    EXPECT_EQ(brightness, 0);
    ULONG length = 0;
    EXPECT_EQ(c->GetToneTable(nullptr, &length, 0), BAYERTORGB_MORE_DATA);
    EXPECT_EQ(length, 268u);
    ASSERT_EQ(c->SetContrast(120, kSelector), S_OK);
    ASSERT_EQ(c->SetBrightness(-500, kSelector), S_OK);
    EXPECT_EQ(c->GetGamma(&gamma, 0), S_OK);
    EXPECT_EQ(c->GetContrast(&contrast, 0), S_OK);
    EXPECT_EQ(c->GetBrightness(&brightness, 0), S_OK);
    EXPECT_EQ(gamma, 150);
    EXPECT_EQ(contrast, 120);
    EXPECT_EQ(brightness, -500);
    // The record's 256 table bytes follow the parameters.
    std::vector<BYTE> record(268);
    length = 268;
    ASSERT_EQ(c->GetToneTable(record.data(), &length, 0), S_OK);
    LONG stored[3] = {};
    // The parameters follow the 256 table bytes as three LONGs in the order gamma, contrast,
    // brightness. Copying them out avoids reading a LONG through a byte pointer.
    std::memcpy(stored, record.data() + 256, sizeof stored);
    EXPECT_EQ(stored[0], 150);
    EXPECT_EQ(stored[1], 120);
    EXPECT_EQ(stored[2], -500);
    EXPECT_NE(record[64], 64);  // the table was built from them, not left as the identity
    // After a 256-byte table the other parameters return to their defaults.
    ASSERT_EQ(c->SetToneTable(record.data(), 256, kSelector), S_OK);
    ASSERT_EQ(c->SetContrast(130, kSelector), S_OK);
    EXPECT_EQ(c->GetGamma(&gamma, 0), S_OK);
    EXPECT_EQ(c->GetBrightness(&brightness, 0), S_OK);
    EXPECT_EQ(gamma, 100);
    EXPECT_EQ(brightness, 0);
}

TEST(PropertyPages, ThreePagesInTaskMemory) {
    Filter f;
    ASSERT_TRUE(f.control);
    ISpecifyPropertyPages* pages = nullptr;
    ASSERT_EQ(
        f.control->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages)),
        S_OK);
    CAUUID list = {};
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    // Must stop the test on failure, since the entries are indexed below.
    ASSERT_EQ(list.cElems, 3u);
    ASSERT_TRUE(list.pElems);
    EXPECT_TRUE(IsEqualGUID(list.pElems[0], CLSID_BayerToRgbPage1));
    EXPECT_TRUE(IsEqualGUID(list.pElems[1], CLSID_BayerToRgbPage2));
    EXPECT_TRUE(IsEqualGUID(list.pElems[2], CLSID_BayerToRgbPage3));
    // The filter allocates the list with the COM task allocator and hands it over, so the caller
    // has to free it with the matching function.
    CoTaskMemFree(list.pElems);
    pages->Release();
}

// Builds a descriptor whose unset bytes are noise, so a conversion that depends on an unnamed
// field would give a different image from the expected one. The fill has to come first, since it
// covers the whole structure, its size field included.
BayerToRgbFrameDescriptor frameDescriptor(LONG width, LONG height, ULONG samples, ULONG flags,
                                          LONG interlaced = 0) {
    BayerToRgbFrameDescriptor d;
    std::memset(&d, 0xA5, sizeof d);  // fields that are not read hold noise
    d.size = sizeof d;
    d.width = width;
    d.height = height;
    d.sampleFormat = samples;
    d.flags = flags;
    d.interlaced = interlaced;
    return d;
}

// Fills in the three fields of the short form and gives its size. The rest stays noise, which
// would change the flips, hue or gain if it were used.
BayerToRgbColourBlock shortBlock(LONG method, LONG matrix) {
    BayerToRgbColourBlock b;
    std::memset(&b, 0x5A, sizeof b);  // past the short form: never read
    b.size = BAYERTORGB_SHORT_COLOUR_BLOCK;
    b.demosaicMethod = method;
    b.correctionMatrix = matrix;
    return b;
}

// Builds the long form by position, so the order must follow the structure. The meaning of the
// last three depends on white: when it is nonzero they are red, green and blue, otherwise gain and
// the U and V balance in hundredths.
BayerToRgbColourBlock fullBlock(LONG method, LONG matrix, LONG flipX, LONG flipY, float hue,
                                float saturation, LONG white, float a, float b, float c) {
    return {sizeof(BayerToRgbColourBlock),
            method,
            matrix,
            flipX,
            flipY,
            hue,
            saturation,
            white,
            a,
            b,
            c};
}

// Gives the size of an unpadded input frame. A 16 x 8 frame needs 128 bytes with 8-bit samples,
// 192 when two 12-bit samples share three bytes, and 256 with 16-bit samples. The packed form
// needs an even number of pixels.
size_t inputBytes(const RawFrameFormat& f) {
    const size_t n = static_cast<size_t>(f.width) * f.height;
    return f.pixelFormat == kPixel8 ? n : f.pixelFormat == kPixel12Packed ? n * 3 / 2 : n * 2;
}

// What ConvertFrame must give: the records an application would expect from the settings it
// made and the blocks it passes, converted by the core linked into this program.
struct Expectation {
    RawFrameFormat format{};
    ConversionSettings settings;
    // The settings point at this record once a tone is applied, so the expectation must stay where
    // it is: a copy would still refer to the first one's record.
    ToneTable tone{};
    // Owns the 16-bit table while the settings point at it, so it has to outlive the conversion.
    std::vector<std::uint16_t> table16;

    std::vector<BYTE> convert(const std::vector<BYTE>& input, int depth) {
        // The composed matrix follows from the colour settings, so it is made here, after both the
        // settings and a colour block have been applied. The empty table stands for a filter
        // without a camera.
        EXPECT_TRUE(ComposeColorMatrix(settings, CorrectionMatrixTable{}));
        settings.toneTable16 = nullptr;
        // The 16-bit tone table is needed only for 16-bit samples and must be built for their byte
        // order. Otherwise the pointer stays null, so nothing is carried over from an earlier
        // call.
        if (settings.toneTableSize != 0 && (format.pixelFormat == kPixel16BigEndian ||
                                            format.pixelFormat == kPixel16LittleEndian)) {
            table16.resize(kToneTable16Entries);
            EXPECT_TRUE(BuildToneTable16(table16.data(), tone, settings.toneTableSize,
                                         format.pixelFormat == kPixel16LittleEndian));
            settings.toneTable16 = table16.data();
        }
        // Filled with the same seed as the buffer given to the filter. Bytes that a conversion
        // leaves alone are then equal on both sides, and one that only one side writes shows up as
        // a difference.
        std::vector<BYTE> out = randomBytes(outputStride(format.width, depth) * format.height, 77);
        EXPECT_EQ(ConvertRawFrame(out.data(), input.data(), depth, format, settings), 1);
        return out;
    }
};

// Settings made through the interface, mirrored in the expectation.
void applySettings(IBayerToRgbControl* c, Expectation& e, bool withTone) {
    ASSERT_EQ(c->SetDemosaicingMethod(2), S_OK);
    ASSERT_EQ(c->SetCorrectionMatrix(14), S_OK);
    ASSERT_EQ(c->SetSaturation(1.2, 0.8), S_OK);
    ASSERT_EQ(c->SetHue(10), S_OK);
    ASSERT_EQ(c->SetGain(1.1), S_OK);
    ASSERT_EQ(c->SetFlip(1, 0), S_OK);
    e.settings.demosaicMethod = 2;
    e.settings.correctionMatrix = 14;
    e.settings.satU = 1.2;
    e.settings.satV = 0.8;
    e.settings.hue = 10;
    e.settings.gain = 1.1;
    e.settings.flipX = 1;
    if (withTone) {
        ASSERT_EQ(c->SetGamma(180, BAYERTORGB_TONE_SELECTOR), S_OK);
        // SetGamma on a filter without a record sets contrast and brightness to neutral, so these
        // are written out here before the table is built. Left at zero, they would give another
        // curve.
        e.tone.gamma = 180;
        e.tone.contrast = 100;
        e.tone.brightness = 0;
        ASSERT_TRUE(BuildToneTable8(e.tone));
        e.settings.toneTable8 = &e.tone;
        e.settings.toneTableSize = sizeof(ToneTable);
    }
}

void applyDescriptor(const BayerToRgbFrameDescriptor& d, RawFrameFormat& f) {
    f.width = d.width;
    f.height = d.height;
    f.monochrome = (d.flags & BAYERTORGB_FRAME_MONOCHROME) ? 1 : 0;
    f.firstRowBlue = (d.flags & BAYERTORGB_FRAME_FIRST_ROW_BLUE) ? 1 : 0;
    f.firstPixelGreen = (d.flags & BAYERTORGB_FRAME_FIRST_PIXEL_GREEN) ? 1 : 0;
    f.bottomUp = (d.flags & BAYERTORGB_FRAME_BOTTOM_UP) ? 1 : 0;
    // Only the low byte counts: 0x101 means interlaced, while 0x100 does not, although the number
    // is nonzero.
    f.interlaced = (d.interlaced & 0xFF) ? 1 : 0;
    f.pixelFormat =
        d.sampleFormat == BAYERTORGB_SAMPLES_8 ? kPixel8
        : d.sampleFormat == BAYERTORGB_SAMPLES_16
            ? (d.flags & BAYERTORGB_FRAME_LITTLE_ENDIAN ? kPixel16LittleEndian : kPixel16BigEndian)
            : kPixel12Packed;
}

// Lays a colour block over the settings already mirrored, so it must come after applySettings. A
// short block replaces the method and the matrix index and leaves the flips, hue, saturation, gain
// and white balance as the filter has them.
void applyBlock(const BayerToRgbColourBlock& b, ConversionSettings& s) {
    s.demosaicMethod = b.demosaicMethod;
    s.correctionMatrix = b.correctionMatrix;
    if (b.size != sizeof(BayerToRgbColourBlock))
        return;
    s.flipX = b.flipX;
    s.flipY = b.flipY;
    s.hue = b.hue;
    // One saturation serves both channels. It must be set before the white colour is worked out
    // below, because that step depends on it.
    s.satU = s.satV = b.saturation;
    if (b.whiteColour) {
        ASSERT_TRUE(WhiteBalanceFromColor(s, b.redOrGain, b.greenOrWbU, b.blueOrWbV));
    } else {
        s.gain = b.redOrGain;
        // The block carries the balance in hundredths, so 12 becomes 0.12 and -7 becomes -0.07.
        // The scaling is done in double, because the final comparison allows no difference at all.
        s.wbU = static_cast<double>(b.greenOrWbU) * 0.01;
        s.wbV = static_cast<double>(b.blueOrWbV) * 0.01;
    }
}

TEST(ConvertFrame, BitExactWithTheConversionCore) {
    struct Samples {
        ULONG code;
        ULONG flags;
    };
    const Samples samples[] = {{BAYERTORGB_SAMPLES_8, 0},
                               {BAYERTORGB_SAMPLES_16, 0},
                               {BAYERTORGB_SAMPLES_16, BAYERTORGB_FRAME_LITTLE_ENDIAN},
                               {BAYERTORGB_SAMPLES_12_PACKED, 0}};
    // One short block and two full ones. The second full block gives its white as a colour, the
    // first as gain and balance, so both readings of the last three fields are used.
    const BayerToRgbColourBlock blocks[] = {shortBlock(8, 14),
                                            fullBlock(1, 15, 0, 1, 30, 1.3f, 0, 0.9f, 12, -7),
                                            fullBlock(2, 14, 1, 1, -20, 0.7f, 1, 0.8f, 1.0f, 1.1f)};
    int compared = 0;
    for (const bool withTone : {false, true}) {
        for (const Samples& sample : samples) {
            // -1 stands for no block at all, where the filter's own settings decide; 0 to 2 pick
            // from the array above.
            for (int block = -1; block < 3; ++block) {
                for (const int depth : {24, 32, 48}) {
                    const bool sixteen = sample.code == BAYERTORGB_SAMPLES_16;
                    // Output of 48 bits needs 16-bit samples; the refusal of 8-bit ones is tested
                    // further down.
                    if (depth == 48 && !sixteen)
                        continue;
                    SCOPED_TRACE(testing::Message()
                                 << "tone " << withTone << " samples " << sample.code << " flags "
                                 << sample.flags << " block " << block << " depth " << depth);
                    // A new filter for each combination, so no setting or default settled by an
                    // earlier conversion can reach this one.
                    Filter f;
                    ASSERT_TRUE(f.control);
                    Expectation e;
                    applySettings(f.control, e, withTone);
                    // Ties the frame layout to the block number: block 1 is also bottom-up and
                    // block 2 interlaced. The others pass 0x100, whose low byte is zero, and must
                    // be converted as progressive frames.
                    const auto d =
                        frameDescriptor(16, 8, sample.code,
                                        sample.flags | BAYERTORGB_FRAME_FIRST_PIXEL_GREEN |
                                            (block == 1 ? BAYERTORGB_FRAME_BOTTOM_UP : 0),
                                        block == 2 ? 0x101 : 0x100);
                    applyDescriptor(d, e.format);
                    const BayerToRgbColourBlock* colour = block >= 0 ? &blocks[block] : nullptr;
                    if (colour)
                        applyBlock(*colour, e.settings);
                    const std::vector<BYTE> input = randomBytes(inputBytes(e.format), 3);
                    const std::vector<BYTE> expected = e.convert(input, depth);
                    std::vector<BYTE> out = randomBytes(expected.size(), 77);
                    ASSERT_EQ(f.control->ConvertFrame(out.data(), input.data(), depth, &d, colour),
                              S_OK);
                    EXPECT_EQ(out, expected);
                    ++compared;
                }
            }
        }
    }
    // Guards against a loop that silently skips work. For each of the two tone states, the 8-bit
    // and packed samples give 2 x 4 x 2 = 16 comparisons and the two 16-bit orders 2 x 4 x 3 = 24,
    // so 80 in all.
    EXPECT_EQ(compared, 2 * (2 * 4 * 2 + 2 * 4 * 3));
}

TEST(ConvertFrame, MonochromeToGrey) {
    Filter f;
    ASSERT_TRUE(f.control);
    Expectation e;
    applySettings(f.control, e, false);
    // Without the little-endian flag the samples are big-endian. A monochrome frame is also the
    // case in which these tests ask for 8-bit output.
    const auto d = frameDescriptor(12, 6, BAYERTORGB_SAMPLES_16, BAYERTORGB_FRAME_MONOCHROME, 1);
    applyDescriptor(d, e.format);
    const std::vector<BYTE> input = randomBytes(inputBytes(e.format), 4);
    for (const int depth : {8, 24, 32, 48}) {
        SCOPED_TRACE(depth);
        const std::vector<BYTE> expected = e.convert(input, depth);
        std::vector<BYTE> out = randomBytes(expected.size(), 77);
        ASSERT_EQ(f.control->ConvertFrame(out.data(), input.data(), depth, &d, nullptr), S_OK);
        EXPECT_EQ(out, expected);
    }
}

// The filter's unset method and index are settled as a connection without a camera would settle
// them; nothing else of the filter changes, whatever the blocks say.
TEST(ConvertFrame, SettlesTheFilterDefaultsAndKeepsItsSettings) {
    Filter f;
    ASSERT_TRUE(f.control);
    const auto d = frameDescriptor(16, 8, BAYERTORGB_SAMPLES_8, 0);
    // Nearly every field differs from the filter's own state, so a block value written back into
    // the filter would be seen in the getters below.
    const auto block = fullBlock(8, 16, 1, 1, 45, 0.5f, 0, 2.0f, 30, 40);
    const std::vector<BYTE> input = randomBytes(16 * 8, 5);
    std::vector<BYTE> out(outputStride(16, 32) * 8);
    ASSERT_EQ(f.control->ConvertFrame(out.data(), input.data(), 32, &d, &block), S_OK);
    LONG value = -5;
    EXPECT_EQ(f.control->GetDemosaicingMethod(&value), S_OK);
    // The method goes from unset to 1 and the index from unset to 0. The block asked for 8 and 16,
    // so these are defaults and not values taken from it.
    EXPECT_EQ(value, 1);
    EXPECT_EQ(f.control->GetCorrectionMatrix(&value), S_OK);
    EXPECT_EQ(value, 0);
    LONG flipX = -1, flipY = -1;
    EXPECT_EQ(f.control->GetFlip(&flipX, &flipY), S_OK);
    EXPECT_EQ(flipX, 0);
    EXPECT_EQ(flipY, 0);
    double u = 0, v = 0, g = 0;
    EXPECT_EQ(f.control->GetSaturation(&u, &v), S_OK);
    EXPECT_EQ(f.control->GetGain(&g), S_OK);
    EXPECT_EQ(u, 1.0);
    EXPECT_EQ(v, 1.0);
    EXPECT_EQ(g, 1.0);
    // Once an index was chosen through the interface (even a refused one), the default is 1.
    Filter chosen;
    ASSERT_TRUE(chosen.control);
    EXPECT_EQ(chosen.control->SetCorrectionMatrix(99), S_FALSE);
    ASSERT_EQ(chosen.control->ConvertFrame(out.data(), input.data(), 32, &d, &block), S_OK);
    EXPECT_EQ(chosen.control->GetCorrectionMatrix(&value), S_OK);
    EXPECT_EQ(value, 1);
}

TEST(ConvertFrame, RefusalsWriteNothing) {
    const auto d8 = frameDescriptor(16, 8, BAYERTORGB_SAMPLES_8, 0);
    const auto d16 = frameDescriptor(16, 8, BAYERTORGB_SAMPLES_16, 0);
    auto d48 = d8;
    // The descriptor is otherwise valid, so the refusal can only come from its size field.
    d48.size = 48;
    auto wrongBlock = shortBlock(1, 1);
    wrongBlock.size = 40;
    // Asks for a white colour at a saturation of 0.04, too little to divide by, the same condition
    // that SetWhiteBalanceColor refuses.
    const auto greyBlock = fullBlock(2, 14, 0, 0, 0, 0.04f, 1, 1, 1, 1);
    struct Case {
        const char* what;
        const BayerToRgbFrameDescriptor* descriptor;
        BayerToRgbColourBlock colour;
        bool withColour;
        LONG depth;
    };
    const auto odd = frameDescriptor(15, 8, BAYERTORGB_SAMPLES_8, 0);
    // At 24 bits this needs 32768 x 3 x 21846 = 2147549184 bytes, just above 2^31 - 1. One row
    // less would fit, so the case sits right at the limit.
    const auto huge = frameDescriptor(32768, 21846, BAYERTORGB_SAMPLES_8, 0);
    // The width is even, so it can't be refused as odd. Three bytes for each pixel no longer fit
    // in 32 bits, so a size computed that way would wrap to a small number.
    const auto wide = frameDescriptor(std::numeric_limits<LONG>::max() - 1, 2, 0, 0);
    const auto format2 = frameDescriptor(16, 8, 2, 0);
    // Each case departs from a convertible frame in its own way. An index of -1 inside a block is
    // refused, though the filter's own unset index is given a default. Method 9 is accepted by the
    // setter and refused here only together with these samples and this depth.
    const Case cases[] = {
        {"descriptor of size 48", &d48, {}, false, 24},
        {"sample format 2", &format2, {}, false, 24},
        {"colour block of size 40", &d8, wrongBlock, true, 24},
        {"short colour block with index -1", &d8, shortBlock(2, -1), true, 24},
        {"white colour without saturation", &d8, greyBlock, true, 24},
        {"method 9, 16-bit samples, depth 24", &d16, shortBlock(9, 14), true, 24},
        {"depth 48 with 8-bit samples", &d8, {}, false, 48},
        {"odd width", &odd, {}, false, 24},
        {"output above 2^31 - 1 bytes", &huge, {}, false, 24},
        {"widest row", &wide, {}, false, 24},
        {"unconnected filter without descriptor", nullptr, {}, false, 24},
    };
    Filter f;
    ASSERT_TRUE(f.control);
    const std::vector<BYTE> input = randomBytes(16 * 8 * 2, 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Large enough for the 16 x 8 frames at the deepest output. The two oversized frames are
        // far larger than both buffers, so they must be refused before a single pixel is read or
        // written.
        const std::vector<BYTE> before = randomBytes(outputStride(16, 48) * 8, 8);
        std::vector<BYTE> out = before;
        EXPECT_EQ(f.control->ConvertFrame(out.data(), input.data(), c.depth, c.descriptor,
                                          c.withColour ? &c.colour : nullptr),
                  E_FAIL);
        // The random content would reveal a conversion that started, or cleared the output, before
        // it found the reason to refuse.
        EXPECT_EQ(out, before);
    }
}

}  // namespace
}  // namespace vobx::test

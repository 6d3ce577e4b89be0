// Registration through regsvr32, creation of the test module's classes through the registry,
// aggregation, module unloading and the filter's own interfaces outside a graph.

#include <dshow.h>

#include <algorithm>
#include <cwctype>
#include <set>
#include <string>
#include <vector>

#include "tests/platform/module/test_ids.h"
#include "tests/platform/test_module.h"
#include "tests/support/windows/support.h"

namespace vobx::test {
namespace {

// Each registered filter has a subkey here named after its CLSID, below which its name and its pin
// data are kept.
const std::wstring kFilterInstances = L"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance";

// Passing no buffer makes RegGetValueW report only the size. A value that is missing or not binary
// gives 0, the same as an empty one.
DWORD binarySize(const std::wstring& path, const wchar_t* value) {
    DWORD size = 0;
    if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), value, RRF_RT_REG_BINARY, nullptr, nullptr,
                     &size) != ERROR_SUCCESS)
        return 0;
    return size;
}

struct RegisteredClass {
    const CLSID* clsid;
    const wchar_t* name;
};
// The test below expects exactly these keys to be added under CLSID, so a class added to the
// module needs a row here.
const RegisteredClass kClasses[] = {
    {&kPassThroughClsid, kPassThroughName},
    {&kTestPageClsid, kTestPageName},
};

// The test environment has already registered the module, so the test unregisters it first to get
// a baseline without it. It then registers, compares, unregisters and compares again.
TEST(Registration, RegsvrWritesEveryKeyAndUnregisterRemovesThem) {
    ASSERT_EQ(runRegsvr32(true), 0u);
    const auto classesBefore = subkeys(L"CLSID");
    const auto filtersBefore = subkeys(kFilterInstances);
    const auto oldFiltersBefore = subkeys(L"Filter");
    // Confirms that the baseline really lacks the filter; otherwise the comparisons after
    // registration would prove nothing.
    ASSERT_EQ(classesBefore.count(lowered(guidText(kPassThroughClsid))), 0u);

    ASSERT_EQ(runRegsvr32(false), 0u);
    for (const RegisteredClass& entry : kClasses) {
        const std::wstring key = L"CLSID\\" + guidText(*entry.clsid);
        // A null value name reads the default value of the key.
        EXPECT_EQ(readString(key, nullptr), entry.name);
        // Windows paths ignore case, so both sides are lowered before they are compared.
        EXPECT_EQ(lowered(readString(key + L"\\InprocServer32", nullptr)),
                  lowered(testModulePath()));
        EXPECT_EQ(readString(key + L"\\InprocServer32", L"ThreadingModel"), L"Both");
    }
    const std::wstring filterKey = kFilterInstances + L"\\" + guidText(kPassThroughClsid);
    EXPECT_EQ(readString(filterKey, L"FriendlyName"), kPassThroughName);
    EXPECT_EQ(lowered(readString(filterKey, L"CLSID")), lowered(guidText(kPassThroughClsid)));
    EXPECT_GT(binarySize(filterKey, L"FilterData"), 0u);
    // Only the module's keys were added.
    auto classesAfter = subkeys(L"CLSID");
    // An erase count of 1 shows that the key was added, and once both are taken out the set must
    // equal the baseline, so nothing else was written.
    for (const RegisteredClass& entry : kClasses)
        EXPECT_EQ(classesAfter.erase(lowered(guidText(*entry.clsid))), 1u);
    EXPECT_EQ(classesAfter, classesBefore);

    ASSERT_EQ(runRegsvr32(true), 0u);
    EXPECT_EQ(subkeys(L"CLSID"), classesBefore);
    EXPECT_EQ(subkeys(kFilterInstances), filtersBefore);
    EXPECT_EQ(subkeys(L"Filter"), oldFiltersBefore);

    // Back to the registration the rest of the program runs with.
    ASSERT_EQ(runRegsvr32(false), 0u);
}

// The mapper finds the filter by the types of its registered pins, as intelligent connect does.
TEST(Registration, MapperFindsTheFilterByItsPinTypes) {
    IFilterMapper2* mapper = nullptr;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_IFilterMapper2,
                                              reinterpret_cast<void**>(&mapper)));
    // The mapper reads types as pairs of major type and subtype, so these two GUIDs make one type
    // and the count passed below is 1.
    const GUID inputTypes[] = {
        MEDIATYPE_Video,
        {0x6C2C4E88, 0x5825, 0x4DA3, {0xA9, 0x23, 0x6F, 0xBF, 0x38, 0x40, 0x55, 0xAC}}};
    const GUID outputTypes[] = {MEDIATYPE_Video, kPassThroughSubtype};
    IEnumMoniker* found = nullptr;
    // Asks for an exact match on filters with at least normal merit that have both an input and an
    // output pin of the given types. A filter registered with a lower merit would not be found.
    ASSERT_HRESULT_SUCCEEDED(mapper->EnumMatchingFilters(&found, 0, TRUE, MERIT_NORMAL, TRUE, 1,
                                                         inputTypes, nullptr, nullptr, FALSE, TRUE,
                                                         1, outputTypes, nullptr, nullptr));
    std::vector<std::wstring> names;
    IMoniker* moniker = nullptr;
    // Asking for one moniker at a time allows the fetched count to be null. The loop ends on the
    // first result other than S_OK.
    while (found->Next(1, &moniker, nullptr) == S_OK) {
        IPropertyBag* bag = nullptr;
        // The property bag gives the registered name without creating the filter.
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                             reinterpret_cast<void**>(&bag)))) {
            VARIANT name;
            VariantInit(&name);
            if (SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)))
                names.push_back(name.bstrVal);
            // Frees the string held by the variant, which names has already copied.
            VariantClear(&name);
            bag->Release();
        }
        moniker->Release();
    }
    EXPECT_EQ(found->Release(), 0u);
    EXPECT_EQ(mapper->Release(), 0u);
    // Exactly one match is expected. The output subtype is the test module's own, which keeps
    // other installed filters out of the result.
    EXPECT_EQ(names, std::vector<std::wstring>{kPassThroughName});
}

// One class with the interface it is created by, the interfaces it must answer and those it must
// refuse.
struct ClassCase {
    const CLSID* clsid;
    const IID* primary;
    std::vector<const IID*> answered;
    std::vector<const IID*> refused;
};

// Both ClassTest cases run on every row. The filter must refuse the interfaces that belong to its
// pins, and the page must refuse ITestSetting, which it uses on its object but doesn't offer
// itself.
const ClassCase kClassCases[] = {
    {&kPassThroughClsid,
     &IID_IBaseFilter,
     {&IID_IUnknown, &IID_IPersist, &IID_IMediaFilter, &IID_IBaseFilter, &kTestSettingIid},
     {&IID_IPin, &IID_IMemInputPin, &IID_IPropertyPage, &IID_IMediaSeeking,
      &IID_ISpecifyPropertyPages}},
    {&kTestPageClsid,
     &IID_IPropertyPage,
     {&IID_IUnknown, &IID_IPropertyPage},
     {&IID_IBaseFilter, &IID_IPropertyPage2, &kTestSettingIid}},
};

// Runs on COM as set up by the test environment, so it needs no fixture state of its own.
class ClassTest : public ::testing::TestWithParam<ClassCase> {};

TEST_P(ClassTest, CreatedThroughTheRegistryWithItsInterfaces) {
    const ClassCase& c = GetParam();
    IUnknown* object = nullptr;
    ASSERT_EQ(CoCreateInstance(*c.clsid, nullptr, CLSCTX_INPROC_SERVER, *c.primary,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    for (const IID* iid : c.answered)
        EXPECT_TRUE(hasInterface(object, *iid));
    for (const IID* iid : c.refused)
        EXPECT_TRUE(lacksInterface(object, *iid));
    // The checks above release whatever they obtain, so this is the last reference and the object
    // must be destroyed here.
    EXPECT_EQ(object->Release(), 0u);
}

// An outer object in the style of Wine's quartz tests: it answers IUnknown itself and a private
// interface with a marker pointer, and counts its references.
class TestOuter final : public IUnknown {
  public:
    // The module doesn't know this interface, so an answer to it can only come from the outer
    // object.
    static constexpr IID kPrivateIid = {
        0x9a1c4e02, 0x33b1, 0x47d8, {0x9e, 0x61, 0x0b, 0x1f, 0x2d, 0x55, 0x70, 0x6a}};
    // Only compared and never called or released, as it points to no object.
    static inline IUnknown* const kMarker = reinterpret_cast<IUnknown*>(0xdeadbeef);

    // Only the IUnknown answer adds a reference. The marker is handed out without one, so a caller
    // must not release it.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown) {
            *out = this;
            AddRef();
            return S_OK;
        }
        if (iid == kPrivateIid) {
            *out = kMarker;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // The outer object lives on the test's stack, so reaching zero deletes nothing.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    ULONG refs = 1;
};

// Follows the two identities of an aggregated object. The inner IUnknown keeps its own count and
// answers, while every other interface hands its IUnknown calls to the outer object.
TEST_P(ClassTest, AggregatesFollowingTheComRules) {
    const ClassCase& c = GetParam();
    TestOuter outer;
    // Starts as a non-null value, so that the check for null shows that the failed call cleared
    // it.
    IUnknown* object = reinterpret_cast<IUnknown*>(1);
    // An aggregated object may only be created through IUnknown, since the outer object needs the
    // inner one that doesn't delegate. Any other interface is refused.
    EXPECT_EQ(CoCreateInstance(*c.clsid, &outer, CLSCTX_INPROC_SERVER, *c.primary,
                               reinterpret_cast<void**>(&object)),
              E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);

    IUnknown* inner = nullptr;
    ASSERT_EQ(CoCreateInstance(*c.clsid, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&inner)),
              S_OK);
    // The inner object must not keep a reference on its outer one, or the two would hold each
    // other alive.
    EXPECT_EQ(outer.refs, 1u);
    EXPECT_NE(inner, static_cast<IUnknown*>(&outer));
    // This count belongs to the inner object alone: 2 and then back to 1.
    EXPECT_EQ(inner->AddRef(), 2u);
    EXPECT_EQ(inner->Release(), 1u);

    IUnknown* same = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&same)), S_OK);
    // Asked for IUnknown, the inner object returns itself and not the outer object.
    EXPECT_EQ(same, inner);
    EXPECT_EQ(same->Release(), 1u);

    IUnknown* iface = nullptr;
    ASSERT_EQ(inner->QueryInterface(*c.primary, reinterpret_cast<void**>(&iface)), S_OK);
    // References through the interface belong to the outer object.
    EXPECT_EQ(outer.refs, 2u);
    // The interface raised the outer count to 2 while the inner one stayed at 1, so a client
    // holding it keeps the whole aggregate alive.
    EXPECT_EQ(refCount(inner), 1u);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(iface->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    // Through the interface the client sees the outer identity, as if there were a single object.
    EXPECT_EQ(unknown, static_cast<IUnknown*>(&outer));
    unknown->Release();
    IUnknown* marker = nullptr;
    EXPECT_EQ(iface->QueryInterface(TestOuter::kPrivateIid, reinterpret_cast<void**>(&marker)),
              S_OK);
    // The query for the private interface was passed to the outer object. The inner IUnknown
    // doesn't pass it on, so the same query fails there.
    EXPECT_EQ(marker, TestOuter::kMarker);
    EXPECT_TRUE(lacksInterface(inner, TestOuter::kPrivateIid));
    iface->Release();
    EXPECT_EQ(outer.refs, 1u);

    // The inner object goes away with the test's last reference and must leave the outer count as
    // it is.
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(outer.refs, 1u);
}

// Names each case by its row number in kClassCases.
INSTANTIATE_TEST_SUITE_P(TestModule, ClassTest, ::testing::ValuesIn(kClassCases));

using ModuleEntry = HRESULT(STDAPICALLTYPE*)();
using ClassObjectEntry = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// Walks through the reasons that keep a module loaded: first a class object, then a filter and a
// lock, then the lock alone. Unloading is allowed only when the last of them is gone.
TEST(Module, UnloadsOnlyWithoutObjectsAndLocks) {
    IClassFactory* factory = nullptr;
    // Loads the module if it isn't loaded yet, so it has to come before the handle is looked up.
    ASSERT_EQ(CoGetClassObject(kPassThroughClsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    // This call doesn't add to the module's load count, so the handle and the two entry points are
    // good only while COM keeps the module loaded.
    const HMODULE module = GetModuleHandleW(kModuleFileName);
    ASSERT_NE(module, nullptr);
    auto canUnload = reinterpret_cast<ModuleEntry>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
    auto getClassObject = reinterpret_cast<ClassObjectEntry>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    ASSERT_TRUE(canUnload && getClassObject);

    EXPECT_EQ(canUnload(), S_FALSE);  // the class object itself
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
              S_OK);
    // The lock has to outlive the factory it was taken through, which is released on the next
    // line.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(canUnload(), S_FALSE);
    EXPECT_EQ(filter->Release(), 0u);
    EXPECT_EQ(canUnload(), S_FALSE);  // still locked

    // Gets a second class object from the module's own export, as the first was released.
    // Unlocking through it shows that the lock count belongs to the module and not to one factory.
    ASSERT_EQ(
        getClassObject(kPassThroughClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
        S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(factory->Release(), 0u);
    // Needs every object of the module in this process to be gone, so one leaked by an earlier
    // test would also fail here.
    EXPECT_EQ(canUnload(), S_OK);

    // A non-null start shows that the refusal clears the pointer.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject(TestOuter::kPrivateIid, IID_IClassFactory, &none),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(getClassObject(kPassThroughClsid, IID_IBaseFilter, &none), E_NOINTERFACE);
}

// Holds one filter that is in no graph and has no pin connected.
class TransformOutsideGraph : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(CoCreateInstance(kPassThroughClsid, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IBaseFilter, reinterpret_cast<void**>(&filter_)),
                  S_OK);
    }
    void TearDown() override {
        if (filter_) {
            // The pins share the filter's count, so a pin, enumerator or interface left unreleased
            // by a test fails here.
            EXPECT_EQ(filter_->Release(), 0u);
        }
    }
    IBaseFilter* filter_ = nullptr;
};

// The id is what FindPin takes and the name is what QueryPinInfo reports, and the two differ.
struct PinCase {
    const wchar_t* id;
    const wchar_t* name;
    PIN_DIRECTION direction;
    const IID* answered;
    const IID* refused;
};

TEST_F(TransformOutsideGraph, HasTwoPinsSharingItsReferenceCount) {
    // The order matters: the enumerator must give the input pin first and then the output pin.
    const PinCase pins[] = {
        {L"In", L"XForm In", PINDIR_INPUT, &IID_IMemInputPin, &IID_IMediaSeeking},
        {L"Out", L"XForm Out", PINDIR_OUTPUT, &IID_IMediaSeeking, &IID_IMemInputPin},
    };
    IEnumPins* pinList = nullptr;
    ASSERT_EQ(filter_->EnumPins(&pinList), S_OK);
    for (const PinCase& expected : pins) {
        IPin* pin = nullptr;
        ULONG fetched = 0;
        ASSERT_EQ(pinList->Next(1, &pin, &fetched), S_OK);
        EXPECT_EQ(refCount(filter_), 3u);  // the test, the enumerator, the pin
        IPin* found = nullptr;
        ASSERT_EQ(filter_->FindPin(expected.id, &found), S_OK);
        // Looking a pin up by id gives the same object as enumerating it, not a new one.
        EXPECT_EQ(found, pin);
        found->Release();
        PIN_INFO info = {};
        ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
        EXPECT_EQ(info.pFilter, filter_);
        EXPECT_STREQ(info.achName, expected.name);
        EXPECT_EQ(info.dir, expected.direction);
        // QueryPinInfo hands out a reference on the filter. Left unreleased, it would raise the
        // count of 3 expected in the next round.
        info.pFilter->Release();
        LPWSTR id = nullptr;
        ASSERT_EQ(pin->QueryId(&id), S_OK);
        EXPECT_STREQ(id, expected.id);
        // QueryId allocates the string for the caller.
        CoTaskMemFree(id);
        EXPECT_TRUE(hasInterface(pin, IID_IPin));
        EXPECT_TRUE(hasInterface(pin, *expected.answered));
        EXPECT_TRUE(lacksInterface(pin, *expected.refused));
        EXPECT_TRUE(lacksInterface(pin, IID_IBaseFilter));
        // Set to a non-null value so that the check below shows that ConnectedTo clears it on
        // failure.
        IPin* peer = reinterpret_cast<IPin*>(1);
        EXPECT_EQ(pin->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
        EXPECT_EQ(peer, nullptr);
        EXPECT_EQ(pin->QueryInternalConnections(nullptr, nullptr), E_NOTIMPL);
        pin->Release();
    }
    IPin* extra = nullptr;
    // Starts at 1, so the zero below must have been written by the call at the end of the list.
    ULONG fetched = 1;
    EXPECT_EQ(pinList->Next(1, &extra, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(pinList->Release(), 0u);
    IPin* missing = reinterpret_cast<IPin*>(1);
    // The id has to match as a whole: "Output" doesn't find the pin called "Out".
    EXPECT_EQ(filter_->FindPin(L"Output", &missing), VFW_E_NOT_FOUND);
    EXPECT_EQ(missing, nullptr);
}

TEST_F(TransformOutsideGraph, OffersNoOutputTypeAndRefusesWhatItCannotDo) {
    IPin* output = nullptr;
    ASSERT_EQ(filter_->FindPin(L"Out", &output), S_OK);
    IEnumMediaTypes* types = nullptr;
    ASSERT_EQ(output->EnumMediaTypes(&types), S_OK);
    AM_MEDIA_TYPE* type = nullptr;
    ULONG fetched = 1;
    EXPECT_EQ(types->Next(1, &type, &fetched), S_FALSE);  // nothing before the input connects
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(types->Release(), 0u);
    AM_MEDIA_TYPE anyType = {};
    // An unconnected output pin turns types down with S_FALSE, which SUCCEEDED would take for
    // acceptance, so the exact value is compared.
    EXPECT_EQ(output->QueryAccept(&anyType), S_FALSE);
    // The end of a stream is passed to input pins, so the output pin reports an unexpected call.
    EXPECT_EQ(output->EndOfStream(), E_UNEXPECTED);
    output->Release();

    IPin* input = nullptr;
    ASSERT_EQ(filter_->FindPin(L"In", &input), S_OK);
    IMemInputPin* memInput = nullptr;
    ASSERT_EQ(input->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&memInput)), S_OK);
    ALLOCATOR_PROPERTIES properties = {};
    // The input pin has no wishes for its allocator, which it reports with E_NOTIMPL.
    EXPECT_EQ(memInput->GetAllocatorRequirements(&properties), E_NOTIMPL);
    memInput->Release();
    input->Release();
    LPWSTR vendor = nullptr;
    EXPECT_EQ(filter_->QueryVendorInfo(&vendor), E_NOTIMPL);
}

TEST_F(TransformOutsideGraph, StateMachineWithoutConnections) {
    // Starts as a state the filter isn't in, so that State_Stopped must come from the call.
    FILTER_STATE state = State_Running;
    EXPECT_EQ(filter_->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    // With no pins connected there is no sample to wait for, so each change finishes at once and
    // GetState gives S_OK with a timeout of 0.
    EXPECT_EQ(filter_->Pause(), S_OK);
    EXPECT_EQ(filter_->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    EXPECT_EQ(filter_->Run(0), S_OK);
    EXPECT_EQ(filter_->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    EXPECT_EQ(filter_->Stop(), S_OK);
    EXPECT_EQ(filter_->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    FILTER_INFO info = {};
    EXPECT_EQ(filter_->QueryFilterInfo(&info), S_OK);
    // Outside a graph the pointer is null, so there is no reference to release here.
    EXPECT_EQ(info.pGraph, nullptr);
    EXPECT_STREQ(info.achName, L"");
}

}  // namespace
}  // namespace vobx::test

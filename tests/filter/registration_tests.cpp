// Registration of Vobx.ax through regsvr32, the filter found by the mapper, and the module's
// classes created through the registry.

#include <windows.h>

#include <dshow.h>
#include <vobx/bayer_to_rgb.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <set>
#include <string>
#include <vector>

#include "tests/support/windows/support.h"

namespace vobx::test {
namespace {

// The path is relative to HKEY_CLASSES_ROOT, which is where readBinary opens it. Each filter in
// this category has a subkey named by its CLSID text.
const std::wstring kFilterInstances = L"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance";
const wchar_t kModule[] = L"Vobx.ax";

// Gives the bytes of one REG_BINARY value. The result is empty when the value is missing, has
// another type or is longer than the 4096-byte buffer, since RegGetValueW then returns an error.
std::vector<BYTE> readBinary(const std::wstring& path, const wchar_t* value) {
    std::vector<BYTE> data(4096);
    DWORD size = static_cast<DWORD>(data.size());
    if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), value, RRF_RT_REG_BINARY, nullptr,
                     data.data(), &size) != ERROR_SUCCESS)
        return {};
    // RegGetValueW has replaced size with the number of bytes it wrote, so the bounds check in
    // word() runs against real data and not the zero-filled buffer.
    data.resize(size);
    return data;
}

// Copies four bytes with memcpy, so the offset need not be aligned. Past the end it gives 0: with
// 8 bytes of data, offset 4 is read (4 + 4 <= 8) and offset 8 is not. A value that could not be
// read therefore fails the merit check instead of being overrun.
DWORD word(const std::vector<BYTE>& data, size_t offset) {
    DWORD value = 0;
    if (offset + 4 <= data.size())
        std::memcpy(&value, data.data() + offset, 4);
    return value;
}

// A class the module must register; name is the default value expected under its CLSID key.
struct RegisteredClass {
    const CLSID* clsid;
    const wchar_t* name;
};
const RegisteredClass kClasses[] = {
    {&CLSID_BayerToRgb, L"Bayer To RGB"},
    {&CLSID_BayerToRgbPage1, L"Korvanta Bayer To RGB Property Page"},
    {&CLSID_BayerToRgbPage2, L"Korvanta Bayer To RGB Property Page 2"},
    {&CLSID_BayerToRgbPage3, L"Korvanta Bayer To RGB Property Page 3"},
};

TEST(Registration, RegsvrWritesFourClassesAndOneFilterAndUnregisterRestores) {
    const std::wstring module = moduleBesideProgram(kModule);
    // Passing true unregisters. Both snapshots must be taken without the module, or the
    // comparisons after registration could not show what it added.
    ASSERT_EQ(runRegsvr32(module, true), 0u);
    const auto classesBefore = subkeys(L"CLSID");
    const auto filtersBefore = subkeys(kFilterInstances);
    ASSERT_EQ(classesBefore.count(lowered(guidText(CLSID_BayerToRgb))), 0u);

    ASSERT_EQ(runRegsvr32(module, false), 0u);
    for (const RegisteredClass& entry : kClasses) {
        const std::wstring key = L"CLSID\\" + guidText(*entry.clsid);
        EXPECT_EQ(readString(key, nullptr), entry.name);
        EXPECT_EQ(lowered(readString(key + L"\\InprocServer32", nullptr)), lowered(module));
        EXPECT_EQ(readString(key + L"\\InprocServer32", L"ThreadingModel"), L"Both");
    }
    // Taking out the four expected keys must leave the earlier snapshot. A missing key makes erase
    // return 0, and a key too many makes the sets differ.
    auto classesAfter = subkeys(L"CLSID");
    for (const RegisteredClass& entry : kClasses)
        EXPECT_EQ(classesAfter.erase(lowered(guidText(*entry.clsid))), 1u);
    EXPECT_EQ(classesAfter, classesBefore);

    // Just one entry is expected here, because the property pages are COM classes but not filters.
    auto filtersAfter = subkeys(kFilterInstances);
    EXPECT_EQ(filtersAfter.erase(lowered(guidText(CLSID_BayerToRgb))), 1u);
    EXPECT_EQ(filtersAfter, filtersBefore);
    const std::wstring filterKey = kFilterInstances + L"\\" + guidText(CLSID_BayerToRgb);
    EXPECT_EQ(readString(filterKey, L"FriendlyName"), L"Bayer To RGB");
    // The filter data begins with its version, merit and pin count.
    const std::vector<BYTE> data = readBinary(filterKey, L"FilterData");
    // These fields are 32 bits wide, so the merit is at byte 4 and the pin count at byte 8.
    // 0x00600000 is MERIT_NORMAL, the limit the mapper test searches with.
    EXPECT_EQ(word(data, 4), 0x00600000u);
    EXPECT_EQ(word(data, 8), 2u);

    ASSERT_EQ(runRegsvr32(module, true), 0u);
    EXPECT_EQ(subkeys(L"CLSID"), classesBefore);
    EXPECT_EQ(subkeys(kFilterInstances), filtersBefore);

    // Back to the registration the rest of the program runs with.
    ASSERT_EQ(runRegsvr32(module, false), 0u);
}

// Friendly names of the filters the mapper offers for an input type and an output type (either
// may be GUID_NULL: any) at a merit of at least `merit`.
std::vector<std::wstring> matchingFilters(const GUID& input, const GUID& output, DWORD merit) {
    std::vector<std::wstring> names;
    IFilterMapper2* mapper = nullptr;
    // The marker entry makes both kinds of expectation fail, equality with kJustTheFilter and
    // empty(). An empty list would satisfy the second.
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFilterMapper2, reinterpret_cast<void**>(&mapper))))
        return {L"<no mapper>"};
    // The mapper takes types as pairs of major type and subtype, so a count of 1 covers both
    // elements of an array.
    const GUID inputTypes[] = {MEDIATYPE_Video, input};
    const GUID outputTypes[] = {MEDIATYPE_Video, output};
    const bool anyOutput = output == GUID_NULL;
    IEnumMoniker* found = nullptr;
    // The TRUE asks for exact matches, which keeps out filters registered with wildcard types.
    // When any output will do, the output is marked as not needed and its count and pointer become
    // 0 and null.
    if (SUCCEEDED(mapper->EnumMatchingFilters(
            &found, 0, TRUE, merit, input != GUID_NULL, 1, inputTypes, nullptr, nullptr, FALSE,
            !anyOutput, anyOutput ? 0 : 1, anyOutput ? nullptr : outputTypes, nullptr, nullptr))) {
        IMoniker* moniker = nullptr;
        while (found->Next(1, &moniker, nullptr) == S_OK) {
            IPropertyBag* bag = nullptr;
            if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                                 reinterpret_cast<void**>(&bag)))) {
                VARIANT name;
                VariantInit(&name);
                if (SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)))
                    names.push_back(name.bstrVal);
                // Frees the string, which push_back has already copied into a std::wstring.
                VariantClear(&name);
                bag->Release();
            }
            moniker->Release();
        }
        found->Release();
    }
    mapper->Release();
    return names;
}

const std::vector<std::wstring> kJustTheFilter = {L"Bayer To RGB"};

TEST(Registration, MapperFindsTheFilterByEachRawSubtypeAndEachOutputType) {
    for (const GUID* raw : {&MEDIASUBTYPE_VobxRaw8, &MEDIASUBTYPE_VobxRaw16BigEndian,
                            &MEDIASUBTYPE_VobxRaw16LittleEndian, &MEDIASUBTYPE_VobxRaw12Packed}) {
        SCOPED_TRACE(guidText(*raw));
        EXPECT_EQ(matchingFilters(*raw, GUID_NULL, MERIT_NORMAL), kJustTheFilter);
        for (const GUID* rgb : {&MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_RGB8})
            EXPECT_EQ(matchingFilters(*raw, *rgb, MERIT_NORMAL), kJustTheFilter);
        // The same input matches with the three output types above, so an empty result here comes
        // from the output subtype.
        EXPECT_TRUE(matchingFilters(*raw, MEDIASUBTYPE_RGB565, MERIT_NORMAL).empty());
        // Registered with exactly the normal merit.
        EXPECT_TRUE(matchingFilters(*raw, GUID_NULL, MERIT_NORMAL + 1).empty());
    }
    // RGB24 serves as an output type above; as an input it must match no filter at this merit,
    // whichever module registered it.
    EXPECT_TRUE(matchingFilters(MEDIASUBTYPE_RGB24, GUID_NULL, MERIT_NORMAL).empty());
}

// The page classes at the end are expected to be created with S_OK and to answer IPropertyPage.
// The final Release of each object must return 0, which shows that the interface checks left no
// reference behind.
TEST(Classes, FilterAnswersItsInterfacesAndPagesAreNotBuiltYet) {
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_BayerToRgb, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&filter)),
              S_OK);
    for (const IID* iid :
         {&IID_IUnknown, &IID_IPersist, &IID_IMediaFilter, &IID_IBaseFilter,
          &IID_IBayerToRgbControl1, &IID_IBayerToRgbControl2, &IID_IBayerToRgbControl3,
          &IID_IBayerToRgbControl4, &IID_IBayerToRgbControl5, &IID_IBayerToRgbControl6})
        EXPECT_TRUE(hasInterface(filter, *iid)) << guidText(*iid);
    for (const IID* iid : {&IID_IPin, &IID_IMemInputPin, &IID_IPropertyPage})
        EXPECT_TRUE(lacksInterface(filter, *iid)) << guidText(*iid);
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_BayerToRgb);
    // Every control identity is the same interface of the one object.
    IBayerToRgbControl* first = nullptr;
    IBayerToRgbControl* sixth = nullptr;
    ASSERT_EQ(filter->QueryInterface(IID_IBayerToRgbControl1, reinterpret_cast<void**>(&first)),
              S_OK);
    ASSERT_EQ(filter->QueryInterface(IID_IBayerToRgbControl6, reinterpret_cast<void**>(&sixth)),
              S_OK);
    EXPECT_EQ(first, sixth);
    // One reference is from creation and one from each of the two queries.
    EXPECT_EQ(refCount(filter), 3u);
    first->Release();
    sixth->Release();
    EXPECT_EQ(filter->Release(), 0u);

    for (const CLSID* page :
         {&CLSID_BayerToRgbPage1, &CLSID_BayerToRgbPage2, &CLSID_BayerToRgbPage3}) {
        IUnknown* object = nullptr;
        ASSERT_EQ(CoCreateInstance(*page, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&object)),
                  S_OK);
        EXPECT_TRUE(hasInterface(object, IID_IPropertyPage));
        EXPECT_EQ(object->Release(), 0u);
    }
}

// An outer object that answers IUnknown itself and counts its references.
class TestOuter final : public IUnknown {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Release does not delete, because the object lives on the test's stack; the count exists to
    // be checked.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    // Starts at 1 for the test's own reference, so balanced use brings it back to 1.
    ULONG refs = 1;
};

TEST(Classes, AggregatedControlInterfaceDelegatesToTheOuterObject) {
    TestOuter outer;
    IUnknown* inner = nullptr;
    // COM allows an aggregated object to be created only through IID_IUnknown. The pointer
    // returned is the inner object's own IUnknown, which does not delegate and controls its
    // lifetime.
    ASSERT_EQ(CoCreateInstance(CLSID_BayerToRgb, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&inner)),
              S_OK);
    IBayerToRgbControl* control = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IBayerToRgbControl4, reinterpret_cast<void**>(&control)),
              S_OK);
    // The query went through inner, but the reference it added counts on the outer object (1 to 2)
    // while the inner count stays at 1.
    EXPECT_EQ(outer.refs, 2u);
    EXPECT_EQ(refCount(inner), 1u);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(control->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown, static_cast<IUnknown*>(&outer));
    unknown->Release();
    // The outer object answers for the aggregate: it does not know the filter's interfaces.
    IBaseFilter* filter = reinterpret_cast<IBaseFilter*>(1);
    EXPECT_EQ(control->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
              E_NOINTERFACE);
    LONG version = 0;
    EXPECT_EQ(control->GetVersion(&version), S_OK);
    EXPECT_EQ(version, 0x0100002A);
    // The control interface belongs to the inner object, so it is released first; the last Release
    // on inner then destroys that object.
    control->Release();
    EXPECT_EQ(outer.refs, 1u);
    EXPECT_EQ(inner->Release(), 0u);
}

}  // namespace
}  // namespace vobx::test

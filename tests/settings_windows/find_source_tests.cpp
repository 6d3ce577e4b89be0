// FindSourceFilter over chains of filters built from small COM objects of this test: the walk
// upstream through first input pins, and the ends where it finds no source. Every reference the
// walk takes it gives back.

#include <windows.h>

#include <dshow.h>

#include <atomic>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "settings/camera_link.h"
#include "tests/support/windows/support.h"

namespace vobx::test {
namespace {

// Builds small DirectShow graphs from in-memory filters and pins and compares the filter that
// FindSourceFilter returns with the expected one. A filter owns its pins through unique_ptr; the
// COM reference counts run beside that ownership and serve only as evidence. The fakes support a
// walk that asks a pin for its filter, the filter for an enumerator, the enumerated pins for their
// direction, and an input pin for its peer. The filters, pins and enumerator handed out carry a
// reference that the walk must release. A test links its pins first, runs the walk, releases the
// filter found, and only then compares counts with 1.
class FakeFilter;

// A pin that answers the three questions of the walk; any other call fails the test.
class FakePin final : public IPin {
  public:
    FakePin(FakeFilter* owner, PIN_DIRECTION direction) : owner_(owner), direction_(direction) {}
    // Set on both ends by link(); null means unconnected. The pointer holds no reference, so
    // connected filters can be destroyed in any order.
    FakePin* peer = nullptr;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // IPin is the only interface implemented, so it also serves as the object's IUnknown
        // identity.
        if (iid == IID_IUnknown || iid == IID_IPin) {
            *out = static_cast<IPin*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    // Zero does not destroy the pin, because its filter's unique_ptr owns it. A surplus Release
    // therefore shows as a count other than 1 instead of freeing memory twice.
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
    ULONG refs() const { return refs_; }

    // Defined after FakeFilter, since its body calls AddRef on the owner and the class is still
    // incomplete here.
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override {
        *direction = direction_;
        return S_OK;
    }
    // An unconnected pin stores null and fails without touching a count; only the success path
    // hands the caller a reference to release.
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override {
        *pin = peer;
        if (!peer)
            return VFW_E_NOT_CONNECTED;
        peer->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override {
        return unexpectedCall("FakePin::Connect");
    }
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override {
        return unexpectedCall("FakePin::ReceiveConnection");
    }
    HRESULT STDMETHODCALLTYPE Disconnect() override {
        return unexpectedCall("FakePin::Disconnect");
    }
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE*) override {
        return unexpectedCall("FakePin::ConnectionMediaType");
    }
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override {
        return unexpectedCall("FakePin::QueryId");
    }
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override {
        return unexpectedCall("FakePin::QueryAccept");
    }
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes**) override {
        return unexpectedCall("FakePin::EnumMediaTypes");
    }
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override {
        return unexpectedCall("FakePin::QueryInternalConnections");
    }
    HRESULT STDMETHODCALLTYPE EndOfStream() override {
        return unexpectedCall("FakePin::EndOfStream");
    }
    HRESULT STDMETHODCALLTYPE BeginFlush() override {
        return unexpectedCall("FakePin::BeginFlush");
    }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return unexpectedCall("FakePin::EndFlush"); }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override {
        return unexpectedCall("FakePin::NewSegment");
    }

  private:
    FakeFilter* owner_;  // nullptr: a pin that names no filter
    PIN_DIRECTION direction_;
    // The starting 1 stands for the owning filter, so a balanced walk ends at 1, not 0.
    std::atomic<ULONG> refs_{1};
};

// Enumerator on the heap that deletes itself on its last Release, unlike the pins and filters. Its
// list holds no references, so the filter must outlive it.
class FakeEnumPins final : public IEnumPins {
  public:
    explicit FakeEnumPins(std::vector<FakePin*> pins) : pins_(std::move(pins)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override {
        return unexpectedCall("FakeEnumPins::QueryInterface");
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because refs_ no longer exists once the object is deleted.
        const ULONG refs = --refs_;
        if (refs == 0)
            delete this;
        return refs;
    }
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override {
        ULONG n = 0;
        // Continues where the previous call stopped. With three pins and count 2, the first call
        // returns two pins and S_OK, the second one pin and S_FALSE. A returned pin carries a
        // reference for the caller.
        for (; n < count && next_ < pins_.size(); ++n, ++next_) {
            pins[n] = pins_[next_];
            pins[n]->AddRef();
        }
        // COM lets a caller that asks for one element pass null here.
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return unexpectedCall("FakeEnumPins::Skip"); }
    HRESULT STDMETHODCALLTYPE Reset() override {
        next_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins**) override {
        return unexpectedCall("FakeEnumPins::Clone");
    }

  private:
    std::vector<FakePin*> pins_;
    size_t next_ = 0;
    std::atomic<ULONG> refs_{1};
};

// Lives as a local or a member of Chain, so Release only counts and never deletes. Pins hold its
// address, which must stay fixed once add() has run.
class FakeFilter final : public IBaseFilter {
  public:
    // Pins in enumeration order.
    std::vector<std::unique_ptr<FakePin>> pins;
    // With named false the pin belongs to this filter but reports no owner. The returned pointer
    // survives later calls, because growing the vector moves the unique_ptrs and not the pins.
    FakePin* add(PIN_DIRECTION direction, bool named = true) {
        pins.push_back(std::make_unique<FakePin>(named ? this : nullptr, direction));
        return pins.back().get();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override {
        return unexpectedCall("FakeFilter::QueryInterface");
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
    ULONG refs() const { return refs_; }

    // Takes a snapshot in the order of the add() calls; pins added later do not appear in it. The
    // new enumerator starts with one reference, which passes to the caller.
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** out) override {
        std::vector<FakePin*> list;
        for (auto& pin : pins)
            list.push_back(pin.get());
        *out = new FakeEnumPins(std::move(list));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override {
        return unexpectedCall("FakeFilter::GetClassID");
    }
    HRESULT STDMETHODCALLTYPE Stop() override { return unexpectedCall("FakeFilter::Stop"); }
    HRESULT STDMETHODCALLTYPE Pause() override { return unexpectedCall("FakeFilter::Pause"); }
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME) override {
        return unexpectedCall("FakeFilter::Run");
    }
    HRESULT STDMETHODCALLTYPE GetState(DWORD, FILTER_STATE*) override {
        return unexpectedCall("FakeFilter::GetState");
    }
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock*) override {
        return unexpectedCall("FakeFilter::SetSyncSource");
    }
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock**) override {
        return unexpectedCall("FakeFilter::GetSyncSource");
    }
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR, IPin**) override {
        return unexpectedCall("FakeFilter::FindPin");
    }
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO*) override {
        return unexpectedCall("FakeFilter::QueryFilterInfo");
    }
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph*, LPCWSTR) override {
        return unexpectedCall("FakeFilter::JoinFilterGraph");
    }
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR*) override {
        return unexpectedCall("FakeFilter::QueryVendorInfo");
    }

  private:
    std::atomic<ULONG> refs_{1};
};

// Succeeds even without an owner, so a caller must check pFilter for null. A non-null filter comes
// with a reference the caller has to release, as DirectShow requires.
HRESULT FakePin::QueryPinInfo(PIN_INFO* info) {
    info->pFilter = owner_;
    if (owner_)
        owner_->AddRef();
    info->dir = direction_;
    info->achName[0] = 0;
    return S_OK;
}

// Sets both directions, because the walk goes from an input back to an output. A former partner of
// either pin keeps its own pointer.
void link(FakePin* output, FakePin* input) {
    output->peer = input;
    input->peer = output;
}

// source -> first -> second, each transform with one input and one output.
struct Chain {
    FakeFilter source;
    FakeFilter first;
    FakeFilter second;
    // The order of the add() calls fixes the indexes the tests use: in both transforms pins[0] is
    // the input and pins[1] the output. The output of second stays unconnected and serves as a
    // starting point.
    Chain() {
        FakePin* out = source.add(PINDIR_OUTPUT);
        FakePin* in1 = first.add(PINDIR_INPUT);
        FakePin* out1 = first.add(PINDIR_OUTPUT);
        FakePin* in2 = second.add(PINDIR_INPUT);
        second.add(PINDIR_OUTPUT);
        link(out, in1);
        link(out1, in2);
    }
    // Every object back to the one reference its owner holds.
    void expectBalanced() {
        for (FakeFilter* filter : {&source, &first, &second}) {
            EXPECT_EQ(filter->refs(), 1u);
            for (auto& pin : filter->pins)
                EXPECT_EQ(pin->refs(), 1u);
        }
    }
};

TEST(FindSourceFilter, WalksFirstInputPinsToTheSource) {
    Chain chain;
    struct Case {
        const char* what;
        FakePin* start;
        IBaseFilter* source;
    };
    // The source has no input pin, so a walk starting there ends at once. From second the path is
    // its output, its input, the output of first, the input of first, then the output of source.
    const Case cases[] = {
        {"at the source", chain.source.pins[0].get(), &chain.source},
        {"one transform", chain.first.pins[1].get(), &chain.source},
        {"two transforms", chain.second.pins[1].get(), &chain.source},
    };
    for (const Case& c : cases) {
        IBaseFilter* found = settings::FindSourceFilter(c.start);
        EXPECT_EQ(found, c.source) << c.what;
        // The result carries a reference owned by the caller; kept, it would leave source at 2 in
        // the balance check.
        if (found)
            found->Release();
        chain.expectBalanced();
    }
}

TEST(FindSourceFilter, EndsWithoutSourceOnUnconnectedOrOwnerlessPins) {
    // A filter whose first input is unconnected and whose second input reaches a source.
    Chain chain;
    FakeFilter mixer;
    // Added first, so it is the input the walk picks. The walk ends there with null and does not
    // fall back to fed, although fed leads to the source.
    FakePin* unconnected = mixer.add(PINDIR_INPUT);
    FakePin* fed = mixer.add(PINDIR_INPUT);
    FakePin* out = mixer.add(PINDIR_OUTPUT);
    link(chain.second.pins[1].get(), fed);
    EXPECT_EQ(settings::FindSourceFilter(out), nullptr);
    EXPECT_EQ(unconnected->refs(), 1u);

    // An output pin listed before the input: the walk still takes the first input pin.
    FakeFilter outputFirst;
    FakePin* firstOut = outputFirst.add(PINDIR_OUTPUT);
    FakePin* laterIn = outputFirst.add(PINDIR_INPUT);
    chain.source.pins[0]->peer = nullptr;
    // The source's output now names laterIn. The input of first still points at that output, but
    // no later walk passes through it.
    link(chain.source.pins[0].get(), laterIn);
    IBaseFilter* found = settings::FindSourceFilter(firstOut);
    EXPECT_EQ(found, &chain.source);
    if (found)
        found->Release();

    // A pin that names no filter.
    FakeFilter orphanHolder;
    // QueryPinInfo succeeds for this pin with a null filter, so the walk has to end on the missing
    // owner and not on an error code.
    FakePin* orphan = orphanHolder.add(PINDIR_OUTPUT, false);
    EXPECT_EQ(settings::FindSourceFilter(orphan), nullptr);
    EXPECT_EQ(orphan->refs(), 1u);
    // These filters lie outside Chain, so expectBalanced does not cover them.
    for (FakeFilter* filter : {&mixer, &outputFirst, &orphanHolder})
        EXPECT_EQ(filter->refs(), 1u);
    chain.expectBalanced();
}

}  // namespace
}  // namespace vobx::test

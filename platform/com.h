#pragma once
// COM plumbing shared by every object of a module: reference counting with aggregation, the
// module's object and lock counts, and the class objects built from a table of factory templates.

#include <windows.h>

#include <dshow.h>
#include <ole2.h>

#include <atomic>
#include <new>
#include <span>

namespace vobx::platform {

// The module that holds this code (the .ax or the test program it is linked into).
HMODULE moduleHandle();

// Every live object of the module, and every IClassFactory::LockServer(TRUE) not yet undone.
void objectCreated();
void objectDestroyed();
HRESULT canUnloadNow();

// Puts an interface pointer in *out with a reference added through it (so the reference goes to
// the controlling unknown of an aggregated object).
template <class Interface>
HRESULT giveInterface(Interface* pointer, void** out) {
    pointer->AddRef();
    *out = pointer;
    return S_OK;
}

// Owns one reference to an interface and releases it when it goes out of scope.
template <class Interface>
class ComRef {
  public:
    ComRef() = default;
    explicit ComRef(Interface* owned) : pointer_(owned) {}
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() { reset(); }

    Interface* get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // For an out parameter; the reference held before is released.
    Interface** out() {
        reset();
        return &pointer_;
    }
    void** outVoid() { return reinterpret_cast<void**>(out()); }
    Interface* release() {
        Interface* pointer = pointer_;
        pointer_ = nullptr;
        return pointer;
    }
    void reset(Interface* owned = nullptr) {
        if (pointer_)
            pointer_->Release();
        pointer_ = owned;
    }

  private:
    Interface* pointer_ = nullptr;
};

// A small object with one interface and a reference count of its own (class objects,
// enumerators). Derived is the final class; iid the interface's identifier.
template <class Derived, class Interface, const IID* iid>
class SingleInterfaceObject : public Interface {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** out) override {
        if (!out)
            return E_POINTER;
        if (asked == IID_IUnknown || asked == *iid)
            return giveInterface(static_cast<Interface*>(this), out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG refs = --refs_;
        if (refs == 0)
            delete static_cast<Derived*>(this);
        return refs;
    }

  private:
    std::atomic<ULONG> refs_{1};
};

// The identity part of an aggregatable object: its reference count and its inner, non-delegating
// unknown. Every other interface of the object sends its IUnknown methods to outer(), which is the
// aggregating object when there is one and the inner unknown otherwise. A new object holds one
// reference, the creator's, on its inner unknown.
class UnknownBase {
  public:
    explicit UnknownBase(IUnknown* outer);
    UnknownBase(const UnknownBase&) = delete;
    UnknownBase& operator=(const UnknownBase&) = delete;
    virtual ~UnknownBase();

    IUnknown* outer() const { return outer_; }
    IUnknown* inner() { return &inner_; }

  protected:
    // The object's interfaces other than IUnknown: an AddRef'd pointer in *out, or E_NOINTERFACE.
    virtual HRESULT queryOwnInterface(REFIID iid, void** out) = 0;
    // The last reference went: free the object that holds this base (which may hold it as a
    // member, so the base cannot delete itself).
    virtual void destroy() = 0;

  private:
    class Inner final : public IUnknown {
      public:
        explicit Inner(UnknownBase& self) : self_(self) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
        ULONG STDMETHODCALLTYPE AddRef() override;
        ULONG STDMETHODCALLTYPE Release() override;

      private:
        UnknownBase& self_;
    };

    Inner inner_;
    IUnknown* outer_;
    std::atomic<ULONG> refs_{1};
};

// An interface of an object composed around an UnknownBase other than the base's own: its
// IUnknown methods go to the base's controlling unknown, as every interface of an aggregatable
// object must send them. The derived class implements the interface's own methods.
template <class Interface>
class DelegatingInterface : public Interface {
  public:
    explicit DelegatingInterface(const UnknownBase& identity) : identity_(identity) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return identity_.outer()->QueryInterface(iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return identity_.outer()->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return identity_.outer()->Release(); }

  private:
    const UnknownBase& identity_;
};

// Filter data for the filter mapper; the pin table uses the platform's own REGFILTERPINS.
struct FilterSetup {
    DWORD merit;
    ULONG pinCount;
    const REGFILTERPINS* pins;
    // The filter mapper's category; nullptr for the ordinary DirectShow filters. Capture sources
    // use CLSID_VideoInputDeviceCategory. The older mapper knows no categories.
    const CLSID* category = nullptr;
};

// One class of the module. The creation function returns the new object's inner unknown with one
// reference, or nullptr with the failure in *result.
struct FactoryTemplate {
    const wchar_t* name;
    const CLSID* clsid;
    IUnknown* (*create)(IUnknown* outer, HRESULT* result);
    const FilterSetup* filter;  // nullptr for classes that are not filters
};

// The creation function of a template for a class whose constructor takes the outer unknown and
// whose inner() gives its inner unknown.
template <class Object>
IUnknown* createInstance(IUnknown* outer, HRESULT* result) {
    auto* object = new (std::nothrow) Object(outer);
    if (!object) {
        *result = E_OUTOFMEMORY;
        return nullptr;
    }
    *result = S_OK;
    return object->inner();
}

// DllGetClassObject over the module's table.
HRESULT getClassObject(std::span<const FactoryTemplate> templates, REFCLSID clsid, REFIID iid,
                       void** out);

// DllRegisterServer / DllUnregisterServer: the COM class keys of every template (in-process
// server path, threading model "Both") and the filters through the filter mapper.
HRESULT registerServer(std::span<const FactoryTemplate> templates);
HRESULT unregisterServer(std::span<const FactoryTemplate> templates);

}  // namespace vobx::platform

/*
 * Counts the module's live objects and server locks and creates COM objects from a table of
 * templates. getClassObject finds the template for a class id and wraps it in a factory, whose
 * CreateInstance calls the template's create function. Objects built on UnknownBase count
 * themselves in their constructor and out in their destructor, and canUnloadNow answers S_OK only
 * when both counts are zero.
 */
#include "platform/com.h"

#include <new>

namespace vobx::platform {
namespace {

std::atomic<long> gObjects{0};
std::atomic<long> gLocks{0};

// A class object for one template. It counts as an object of the module while it lives.
class ClassFactory final
    : public SingleInterfaceObject<ClassFactory, IClassFactory, &IID_IClassFactory> {
  public:
    explicit ClassFactory(const FactoryTemplate& factoryTemplate) : template_(factoryTemplate) {
        objectCreated();
    }
    ~ClassFactory() { objectDestroyed(); }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // An aggregating object must ask for the inner unknown: nothing else can delegate.
        if (outer && iid != IID_IUnknown)
            return E_NOINTERFACE;
        HRESULT hr = S_OK;
        IUnknown* inner = template_.create(outer, &hr);
        if (!inner)
            return FAILED(hr) ? hr : E_OUTOFMEMORY;
        // On success the caller's reference comes from QueryInterface, so dropping the creation
        // reference leaves the object alive; on failure that same Release destroys it.
        hr = inner->QueryInterface(iid, out);
        inner->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock)
            ++gLocks;
        else
            --gLocks;
        return S_OK;
    }

  private:
    // Held by reference, so the template table must outlive its factories.
    const FactoryTemplate& template_;
};

}  // namespace

HMODULE moduleHandle() {
    HMODULE module = nullptr;
    // The module is found from an address inside it, and its reference count stays as it was, so
    // callers must not free the handle.
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&moduleHandle), &module);
    return module;
}

void objectCreated() {
    ++gObjects;
}
void objectDestroyed() {
    --gObjects;
}
HRESULT canUnloadNow() {
    return gObjects == 0 && gLocks == 0 ? S_OK : S_FALSE;
}

// The outer unknown gets no AddRef: it owns this object, and a counted pointer back would keep
// both alive forever.
UnknownBase::UnknownBase(IUnknown* outer) : inner_(*this), outer_(outer ? outer : &inner_) {
    objectCreated();
}

UnknownBase::~UnknownBase() {
    objectDestroyed();
}

HRESULT STDMETHODCALLTYPE UnknownBase::Inner::QueryInterface(REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown)
        return giveInterface(static_cast<IUnknown*>(this), out);
    return self_.queryOwnInterface(iid, out);
}

ULONG STDMETHODCALLTYPE UnknownBase::Inner::AddRef() {
    return ++self_.refs_;
}

ULONG STDMETHODCALLTYPE UnknownBase::Inner::Release() {
    // The count is kept in a local because destroy() may free self_ and this Inner with it.
    const ULONG refs = --self_.refs_;
    if (refs == 0)
        self_.destroy();
    return refs;
}

HRESULT getClassObject(std::span<const FactoryTemplate> templates, REFCLSID clsid, REFIID iid,
                       void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory)
        return E_NOINTERFACE;
    for (const FactoryTemplate& entry : templates) {
        if (*entry.clsid != clsid)
            continue;
        // The factory starts with one reference, which passes to the caller without an AddRef.
        auto* factory = new (std::nothrow) ClassFactory(entry);
        if (!factory)
            return E_OUTOFMEMORY;
        *out = static_cast<IClassFactory*>(factory);
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace vobx::platform

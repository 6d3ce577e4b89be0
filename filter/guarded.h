#pragma once
// The guard every COM method of the filter's interfaces runs its body in.

#include <windows.h>

#include <new>

namespace vobx::filter {

// Runs a method body; nothing it throws leaves the method: an allocation failure becomes
// E_OUTOFMEMORY, anything else E_UNEXPECTED.
template <class Body>
HRESULT guarded(Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

}  // namespace vobx::filter

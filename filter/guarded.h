#pragma once
// The guard every COM method of the filter's interfaces runs its body in.

#include <windows.h>

#include <exception>
#include <new>
#include <source_location>

#include "platform/trace.h"

namespace vobx::filter {

// Runs a method body; nothing it throws leaves the method: an allocation failure becomes
// E_OUTOFMEMORY, anything else E_UNEXPECTED, and the debug channel names the method (the
// caller, by default) and the exception.
template <class Body>
HRESULT guarded(Body body, const std::source_location where = std::source_location::current()) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        platform::traceException(where.function_name(), "out of memory", E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    } catch (const std::exception& error) {
        platform::traceException(where.function_name(), error.what(), E_UNEXPECTED);
        return E_UNEXPECTED;
    } catch (...) {
        platform::traceException(where.function_name(), nullptr, E_UNEXPECTED);
        return E_UNEXPECTED;
    }
}

}  // namespace vobx::filter

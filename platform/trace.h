#pragma once
// The filter's debug channel: one line for each decision a user may need to see (a refused
// connection and why, the agreed types, a skipped frame and why, a failed camera step, an
// exception caught at a COM method, a page commit), sent to the debugger output with
// OutputDebugStringW, where a debugger or a debug-output viewer shows it.
//
// Off unless the environment variable VOBX_TRACE holds a value other than "0" when the process
// first traces; the switch is read once. A line is formatted into a fixed buffer on the caller's
// stack, so tracing never allocates (the transform stays allocation-free), and when off a call
// costs a test of the switch.
//
// Formats are those of the C runtime's _vsnwprintf, kept to what every runtime reads alike: %ls
// for wide strings, %d for int, %ld and %lu for LONG and DWORD, %08lX for an HRESULT.

#include <windows.h>

namespace vobx::platform {

// Characters of one line, its "Vobx: " prefix and newline included; longer lines are cut.
inline constexpr int kTraceLineChars = 512;

// Whether the channel is on (the switch, read on the first call).
bool traceEnabled() noexcept;

// Formats and sends one line when the channel is on.
void trace(const wchar_t* format, ...) noexcept;

// The line for an exception caught at a COM method: where it was caught (a function name), what
// the exception said (either may be null) and the result the method returns instead.
void traceException(const char* where, const char* what, HRESULT result) noexcept;

}  // namespace vobx::platform

#include "platform/trace.h"

#include <cstdarg>
#include <cstddef>
#include <cwchar>

namespace vobx::platform {
namespace {

bool readSwitch() noexcept {
    wchar_t value[8];
    const DWORD length = GetEnvironmentVariableW(L"VOBX_TRACE", value, 8);
    return length > 0 && !(length == 1 && value[0] == L'0');
}

// Narrow text widened into a fixed buffer, bytes above 127 as '?' (function names and exception
// texts are ASCII).
template <std::size_t N>
const wchar_t* widened(const char* text, wchar_t (&buffer)[N]) noexcept {
    std::size_t i = 0;
    for (; text && text[i] && i + 1 < N; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        buffer[i] = byte < 128 ? static_cast<wchar_t>(byte) : L'?';
    }
    buffer[i] = L'\0';
    return buffer;
}

}  // namespace

bool traceEnabled() noexcept {
    // A function-local constant: initialised once, thread-safely, on the first call.
    static const bool enabled = readSwitch();
    return enabled;
}

void trace(const wchar_t* format, ...) noexcept {
    if (!traceEnabled())
        return;
    static constexpr wchar_t kPrefix[] = L"Vobx: ";
    constexpr int kPrefixChars = sizeof kPrefix / sizeof kPrefix[0] - 1;
    wchar_t line[kTraceLineChars];
    std::wmemcpy(line, kPrefix, kPrefixChars);
    // Room for the text, the newline and the terminator.
    constexpr int kRoom = kTraceLineChars - kPrefixChars - 2;
    va_list arguments;
    va_start(arguments, format);
    int written = _vsnwprintf(line + kPrefixChars, kRoom, format, arguments);
    va_end(arguments);
    // Cut: the runtime wrote the room full, with or without a terminator.
    if (written < 0 || written > kRoom)
        written = static_cast<int>(wcsnlen(line + kPrefixChars, kRoom));
    line[kPrefixChars + written] = L'\n';
    line[kPrefixChars + written + 1] = L'\0';
    OutputDebugStringW(line);
}

void traceException(const char* where, const char* what, HRESULT result) noexcept {
    if (!traceEnabled())
        return;
    wchar_t place[256];
    wchar_t text[200];
    trace(L"exception caught in %ls: %ls; returns 0x%08lX", widened(where, place),
          widened(what ? what : "not a standard exception", text),
          static_cast<unsigned long>(result));
}

}  // namespace vobx::platform

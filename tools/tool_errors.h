#pragma once

// The failures of the command-line program, each with its exit status.

#include <stdexcept>
#include <string>

namespace vobx::tools {

inline constexpr int kExitConverted = 0;
inline constexpr int kExitOutputFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitRefused = 3;

// A wrong argument or input the program cannot use; the message names the problem.
struct UsageError : std::runtime_error {
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

// The conversion core refused the combination of frame, method and depth.
struct RefusedError : std::runtime_error {
    explicit RefusedError(const std::string& message) : std::runtime_error(message) {}
};

// The output file could not be created or written.
struct OutputError : std::runtime_error {
    explicit OutputError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace vobx::tools

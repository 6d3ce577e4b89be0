#pragma once

// Reading input files whole or in part, with the reason in the message when it fails.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vobx::tools {

// Reads at most limit bytes of the file. Throws UsageError naming the file and the
// system's reason.
std::vector<std::uint8_t> readFile(const std::string& path, std::size_t limit);

}  // namespace vobx::tools

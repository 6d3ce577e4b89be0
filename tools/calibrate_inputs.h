#pragma once

// What a calibration reads from its user: the chart's corners and a file of reference values.
// Portable parsing of text only, so it is tested and fuzzed natively.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tools/chart_geometry.h"
#include "tools/colour_science.h"

namespace vobx::tools {

// Reference files larger than this are no reference files.
inline constexpr std::size_t kLargestReferenceFile = 1 << 16;

// The finite numbers between the separators, spaces around them allowed. Throws UsageError
// naming the first part that is none.
std::vector<double> parseNumbers(std::string_view text, char separator);

// Eight numbers X1,Y1,...,X4,Y4; throws UsageError naming the flag.
std::array<Point, 4> parseCorners(const std::string& flag, const std::string& text);

// 24 lines of three numbers (L* a* b*, D50) separated by spaces or tabs; '#' starts a comment,
// empty lines are skipped. Throws UsageError naming the file (`name`) and the line.
std::array<Lab, kChartPatches> parseReference(std::string_view text, const std::string& name);

}  // namespace vobx::tools

#pragma once

// The PNG report of a calibration: the corrected chart with its sampling windows, then a
// cell per patch split into reference, before and after, with a bar for each Delta E.

#include <cstdint>
#include <vector>

#include "tools/calibrate_command.h"

namespace vobx::tools {

// Pixels per Delta E 2000 unit of a report bar; a bar stops at its cell's width.
inline constexpr int kReportBarScale = 10;

std::vector<std::uint8_t> reportPng(const Calibration& calibration,
                                    const std::array<Lab, kChartPatches>& reference);

}  // namespace vobx::tools

#pragma once
// The filter's settings in the registry under HKEY_LOCAL_MACHINE.

namespace vobx::settings {

// Reads the process-wide "UseRegistry" default. The filter calls it from its first construction
// in the process; later calls do nothing.
void ReadUseRegistryDefault();

}  // namespace vobx::settings

#include "settings/registry_store.h"

namespace vobx::settings {

// Seam for the registry store: the default stays off until the store reads it.
void ReadUseRegistryDefault() {}

}  // namespace vobx::settings

#pragma once

// The conversion settings a command line chooses: the flags that set them and the one
// place where they become a ConversionSettings record.

#include <vobx/records.h>

namespace CLI {
class App;
}

namespace vobx::tools {

struct SettingsOptions {
    int method = 1;
    bool flipX = false;
    bool flipY = false;
};

// Adds the settings flags to a command; they fill options when it is parsed.
void addSettingsOptions(CLI::App& command, SettingsOptions& options);

// The record for a conversion: no correction matrix, so the colours stay as demosaiced.
ConversionSettings buildSettings(const SettingsOptions& options);

}  // namespace vobx::tools

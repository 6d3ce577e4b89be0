#include "tools/settings_options.h"

#include <CLI/CLI.hpp>

namespace vobx::tools {

void addSettingsOptions(CLI::App& command, SettingsOptions& options) {
    command
        .add_option("--method", options.method,
                    "demosaic method: 0 none (mosaic as grey), 1 fast, 2 high quality, 3, 8, 9")
        ->capture_default_str();
    command.add_flag("--flip-x", options.flipX, "mirror every row");
    command.add_flag("--flip-y", options.flipY, "flip the picture vertically");
}

ConversionSettings buildSettings(const SettingsOptions& options) {
    ConversionSettings settings;
    settings.correctionMatrix = 0;
    settings.demosaicMethod = options.method;
    settings.flipX = options.flipX ? 1 : 0;
    settings.flipY = options.flipY ? 1 : 0;
    return settings;
}

}  // namespace vobx::tools

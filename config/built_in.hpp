#pragma once
// The application's own configuration with the embedded front end attached.

#include "config/app_config.hpp"

namespace corvane::config {

// The table generated from the front-end build output.
const AssetTable& frontend_assets();

// The complete configuration that start-up hands to the host.
AppConfig built_in_config();

}  // namespace corvane::config

/*
 * Passes the generated asset table to the configuration builder on each call.
 */
#include "config/built_in.hpp"

namespace corvane::config {

AppConfig built_in_config() { return build_app_config(frontend_assets()); }

}  // namespace corvane::config

// Build-time check of a generated asset table, run on the compiled table
// itself. A fault fails the build: a bundle whose bytes differ from its
// embedded hash would be refused by the web view.

#include <iostream>

#include "config/asset_verify.hpp"

namespace CORVANE_ASSET_TABLE_NS {
const corvane::config::AssetTable& CORVANE_ASSET_TABLE_FN();
}

int main() {
  const std::string fault = corvane::config::verify_asset_table(CORVANE_ASSET_TABLE_NS::CORVANE_ASSET_TABLE_FN());
  if (fault.empty()) return 0;
  std::cerr << "asset table check failed: " << fault << '\n';
  return 1;
}

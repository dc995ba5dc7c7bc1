/*
 * Picks the path of the EA file: one process-wide setting, built on first use and shared by
 * reference, wins over a default worked out per call.
 */
#include "mt5_bridge/shipped_ea.hpp"

#include "mt5_bridge/trevane.hpp"
#include "platform/app_data/app_data.hpp"

namespace trevane {

common::Guarded<std::filesystem::path>& shipped_ea_setting() {
  static common::Guarded<std::filesystem::path> setting{std::filesystem::path()};
  return setting;
}

std::filesystem::path shipped_ea_file() {
  std::filesystem::path file = shipped_ea_setting().get();
  if (!file.empty()) return file;
  return app_data::app_data_dir(app_data::Scope::kLocal) / EA_NAME;
}

}  // namespace trevane

#include "common/registry.hpp"
#include "mt5_bridge/trevane.hpp"

namespace trevane {

namespace {

common::Json path_list(const std::vector<std::filesystem::path>& paths) {
  common::Json out = common::Json::array();
  for (const auto& p : paths) out.push_back(p.string());
  return out;
}

}  // namespace

void register_host_entries(common::Registry& r) {
  r.add("trevane.status", [](const common::Json&) { return status(); });
  r.add("trevane.require", [](const common::Json&) { return common::Json(require().string()); });
  r.add("trevane.common_dirs", [](const common::Json&) { return path_list(common_dirs()); });
  r.add("trevane.experts_dirs", [](const common::Json&) { return path_list(experts_dirs()); });
}

}  // namespace trevane

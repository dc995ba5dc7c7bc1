/*
 * Picks the application's directory from environment variables, read anew on each call, and
 * creates it; an empty variable counts as unset.
 */
#include "platform/app_data/app_data.hpp"

#include "common/setting.hpp"

namespace app_data {

namespace {

std::filesystem::path from_env(const char* name) { return common::env_or(name, ""); }

std::filesystem::path home() {
  // Without HOME the paths are built under the system's temporary directory.
  auto h = from_env("HOME");
  return h.empty() ? std::filesystem::temp_directory_path() : h;
}

}  // namespace

std::filesystem::path app_data_dir(Scope scope) {
  std::filesystem::path dir = from_env("OSTREVANE_DATA_DIR");
  if (dir.empty()) {
    if (scope == Scope::kLocal) {
      auto base = from_env("XDG_DATA_HOME");
      dir = (base.empty() ? home() / ".local" / "share" : base) / "ostrevane";
    } else {
      auto base = from_env("XDG_CONFIG_HOME");
      dir = (base.empty() ? home() / ".config" : base) / "ostrevane";
    }
  }
  // With an error code a failed creation does not throw; the path is returned either way.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

}  // namespace app_data

// The EA file that ships with the application: the only file a served page may install.
#pragma once

#include <filesystem>

#include "common/setting.hpp"

namespace trevane {

// Empty means the default, Ostrevane-Bridge.ex5 in the local data directory.
common::Guarded<std::filesystem::path>& shipped_ea_setting();
std::filesystem::path shipped_ea_file();

}  // namespace trevane

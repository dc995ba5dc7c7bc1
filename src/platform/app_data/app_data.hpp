// Where the application keeps its files: $OSTREVANE_DATA_DIR when set, else the XDG data
// directory (local) or config directory (roaming), each under "ostrevane".
#pragma once

#include <filesystem>

namespace app_data {

enum class Scope { kLocal, kRoaming };

// The directory, created when missing.
std::filesystem::path app_data_dir(Scope scope);

}  // namespace app_data

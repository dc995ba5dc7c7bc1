// The workbench settings file varnholt.json in the roaming data directory: read afresh and
// normalised on every load, written whole and atomically on save.
#pragma once

#include <filesystem>

#include "common/json.hpp"

namespace quendal {

// varnholt.json in the roaming data directory.
std::filesystem::path config_path();

// The current settings: the seven keys in order (normalised; a value of the wrong type
// reads as its default), then the file's other members. A missing or broken file gives
// the defaults.
common::Json load_config();

// Stores the members of `changes` whose key is a settings key, after checking their
// types, and returns the settings as loaded back. A value of the wrong type raises
// ValueError and nothing is written.
common::Json save_config(const common::Json& changes);

// The configured interest rate as a fraction (0.065 by default).
double rate();

}  // namespace quendal

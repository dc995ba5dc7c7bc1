// The workbench settings file varnholt.json in the roaming data directory: read afresh and
// normalised on every load, written whole and atomically on save.
#pragma once

#include <filesystem>

#include "common/value/json.hpp"

namespace quendal {

// varnholt.json in the roaming data directory.
std::filesystem::path config_path();

// The current settings: the seven keys in order (normalised; a value of the wrong type
// reads as its default), then the file's other members. A missing or broken file gives
// the defaults.
common::Json load_config();

// Where the settings of a load came from.
enum class SettingsSource {
  kFile,            // the user's file
  kNoFile,          // no file yet: the defaults
  kUnreadableFile,  // a file that cannot be read as a settings record: the defaults stand in
};

struct LoadedSettings {
  common::Json settings;
  SettingsSource source;
};

// load_config with its source, for callers that must not act on defaults standing in for
// the user's file (a save would overwrite it, a prune would use the default retention).
LoadedSettings load_settings();

// Stores the members of `changes` whose key is a settings key, after checking their
// types, and returns the settings as loaded back. A value of the wrong type, or a file
// that exists but cannot be read, raises ValueError and nothing is written.
common::Json save_config(const common::Json& changes);

// The configured interest rate as a fraction (0.065 by default).
double rate();

}  // namespace quendal

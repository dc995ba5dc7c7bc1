#include "option_data/store/settings.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>

#include <fmt/format.h>
#include <unistd.h>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/utf8_check.hpp"
#include "option_data/sources/broker_chain.hpp"
#include "option_data/snapshot/constants.hpp"
#include "platform/app_data/app_data.hpp"
#include "platform/brokers/brokers.hpp"

namespace quendal {

namespace {

// Serialises saves; loads never take it.
std::mutex& config_lock() {
  static std::mutex lock;
  return lock;
}

struct SettingsFile {
  common::Json parsed;
  SettingsSource source;
};

// The file as a record. A file that exists and gives no record (unreadable bytes, text
// that is not UTF-8 or not JSON, JSON that is no object) is unreadable; a folder of that
// name holds no settings, as if there were no file (a save then fails to write).
SettingsFile read_file(const std::filesystem::path& path) {
  const SettingsFile unreadable{common::Json::object(), SettingsSource::kUnreadableFile};
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found || std::filesystem::is_directory(status)) {
    return {common::Json::object(), SettingsSource::kNoFile};
  }
  std::ifstream in(path, std::ios::binary);
  if (ec || !in) return unreadable;
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return unreadable;
  const std::string text = buf.str();
  if (!common::valid_utf8(text)) return unreadable;
  try {
    common::Json parsed = common::parse(text, common::Tokens::kAllow);
    if (!parsed.is_object()) return unreadable;
    return {std::move(parsed), SettingsSource::kFile};
  } catch (const common::ValueError&) {
    return unreadable;
  }
}

// A symbol list: falsy gives none; a value that is no list gives the default list.
common::Json symbol_list(const common::Json& value, const common::Json& def, std::size_t keep) {
  common::Json out = common::Json::array();
  if (common::is_empty(value)) return out;
  const common::Json& items = value.is_array() ? value : def;
  for (const auto& item : items) {
    if (out.size() == keep) break;
    std::string s = brokers::_clean_symbol(item);
    if (!s.empty()) out.push_back(std::move(s));
  }
  return out;
}

common::Json retention_days(const common::Json& value) {
  double v = _f(value).value_or(0.0);
  if (v == 0.0) v = 60.0;
  if (!(v > 5.0)) v = 5.0;
  if (!(v < 365.0)) v = 365.0;
  return *common::to_int64(v);
}

common::Json rate_percent(const common::Json& value) {
  double v = _f(value).value_or(0.0);
  if (v == 0.0) v = 6.5;
  if (!(v > 0.0)) v = 0.0;
  if (!(v < 20.0)) v = 20.0;
  return v;
}

common::Json normalised(common::Json merged) {
  const common::Json& def = DEFAULT_CONFIG();
  merged["symbols"] = symbol_list(merged["symbols"], def["symbols"], 8);
  merged["nextExpiry"] = symbol_list(merged["nextExpiry"], def["nextExpiry"], 4);
  merged["retentionDays"] = retention_days(merged["retentionDays"]);
  merged["rate"] = rate_percent(merged["rate"]);
  for (const char* flag : {"record", "recordMarket", "recordOiCross"}) merged[flag] = !common::is_empty(merged[flag]);
  return merged;
}

bool is_setting(const std::string& key) { return DEFAULT_CONFIG().contains(key); }

// The types a save accepts: flags as booleans, symbol lists as lists of texts, the two
// numbers as numbers or numeric text. Values out of range are stored and clamped on load.
void check_type(const std::string& key, const common::Json& v) {
  bool ok = true;
  if (key == "symbols" || key == "nextExpiry") {
    ok = v.is_array() && std::all_of(v.begin(), v.end(), [](const common::Json& e) { return e.is_string(); });
  } else if (key == "retentionDays" || key == "rate") {
    ok = !v.is_boolean() && _f(v).has_value();
  } else {
    ok = v.is_boolean();
  }
  if (ok) return;
  const char* want = key == "symbols" || key == "nextExpiry" ? "a list of symbol texts"
                     : key == "retentionDays" || key == "rate" ? "a number"
                                                               : "true or false";
  throw common::ValueError(fmt::format("The setting \"{}\" must be {}.", key, want));
}

// Writes beside the file, then renames over it, so no load meets a half-written file.
// A place that cannot take the file (a folder of that name, no rights) is a refusal with
// the file named, never an internal fault.
void write_atomically(const std::filesystem::path& path, const std::string& text) {
  static std::atomic<unsigned> counter{0};
  const auto refuse = [&] {
    return common::ValueError(fmt::format("The settings file {} could not be written.", path.string()));
  };
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) throw refuse();
  auto tmp = path;
  tmp += fmt::format(".tmp-{}-{}", ::getpid(), counter.fetch_add(1));
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      std::filesystem::remove(tmp, ec);
      throw refuse();
    }
  }
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    throw refuse();
  }
}

}  // namespace

std::filesystem::path config_path() { return app_data::app_data_dir(app_data::Scope::kRoaming) / "varnholt.json"; }

common::Json load_config() { return load_settings().settings; }

LoadedSettings load_settings() {
  common::Json merged = DEFAULT_CONFIG();
  SettingsFile file = read_file(config_path());
  // The file's keys are distinct, so only the seven settings keys need a lookup; the
  // others go behind them in the file's order (a lookup each would cost the square).
  auto& members = static_cast<common::Json::object_t::Container&>(merged.get_ref<common::Json::object_t&>());
  for (auto& [key, value] : file.parsed.get_ref<common::Json::object_t&>()) {
    if (is_setting(key)) {
      merged[key] = std::move(value);
    } else {
      members.emplace_back(key, std::move(value));
    }
  }
  return {normalised(std::move(merged)), file.source};
}

common::Json save_config(const common::Json& changes) {
  if (!changes.is_object()) throw common::ValueError("The settings changes must be a record.");
  {
    std::lock_guard<std::mutex> guard(config_lock());
    LoadedSettings current = load_settings();
    if (current.source == SettingsSource::kUnreadableFile) {
      throw common::ValueError(fmt::format(
          "The settings file {} cannot be read, so it is left as it is: mend or remove it, then save again.",
          config_path().string()));
    }
    common::Json merged = std::move(current.settings);
    for (auto it = changes.begin(); it != changes.end(); ++it) {
      if (!is_setting(it.key())) continue;
      check_type(it.key(), it.value());
      merged[it.key()] = it.value();
    }
    write_atomically(config_path(), common::dump(merged, common::indented_text()));
  }
  return load_config();
}

double rate() { return load_config()["rate"].get<double>() / 100.0; }

}  // namespace quendal

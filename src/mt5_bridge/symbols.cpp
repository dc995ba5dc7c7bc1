// The broker's symbol list, as the EA writes it into symbols.txt.
#include "common/text/decode.hpp"
#include "common/text/py_strip.hpp"
#include "common/text/text.hpp"
#include "common/text/unicode.hpp"
#include "mt5_bridge/bridge.hpp"

namespace trevane {

common::Json symbols(std::string_view query, std::int64_t limit) {
  const fs::path folder = require();
  const std::string key(common::py_strip(common::unicode_upper(query)));
  common::Json out = common::Json::array();
  const auto bytes = read_capped(folder / "symbols.txt", SYMBOLS_CAP_BYTES);
  if (!bytes) return out;
  const std::string text = common::decode_utf8_lossy(*bytes);
  const auto holds_key = [&](std::string_view field) {
    return common::unicode_upper(field).find(key) != std::string::npos;
  };
  for (std::string_view line : common::split_lines(text)) {
    const std::vector<std::string_view> f = common::split(line, '|');
    if (f[0].empty()) continue;
    if (!key.empty() && !holds_key(f[0]) && !(f.size() >= 2 && holds_key(f[1]))) continue;
    out.push_back(common::Json{
        {"symbol", std::string(f[0])}, {"name", f.size() >= 2 ? std::string(f[1]) : ""}, {"exchange", "MT5"}});
    // The limit is checked after each addition, so a limit of 0 still gives one record.
    if (static_cast<std::int64_t>(out.size()) >= limit) break;
  }
  return out;
}

}  // namespace trevane

// The bridge EA's heartbeat: status.txt in each bridge folder, the freshest one, and the
// status and require calls every bridge operation starts with.
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "common/time/clock.hpp"
#include "common/text/decode.hpp"
#include "common/numbers/numbers.hpp"
#include "mt5_bridge/bridge.hpp"
#include "mt5_bridge/trevane.hpp"

namespace trevane {

namespace {

// Reads without inserting a key. A missing key and an empty value both come back as "", so callers
// can't tell them apart.
std::string value_or_empty(const BridgeStatus& status, const std::string& key) {
  auto it = status.find(key);
  return it == status.end() ? std::string() : it->second;
}

// The heartbeat of a status: a missing or empty `utc` is 0, anything but a whole number none.
std::optional<std::int64_t> heartbeat(const BridgeStatus& status) {
  const std::string utc = value_or_empty(status, "utc");
  // Zero lies so far from the present that the file time decides the age in _freshest: no utc and
  // a file 3 s old give an age of 3.
  if (utc.empty()) return 0;
  // None is stronger than 0: _freshest then skips the folder, however new its file is.
  return common::parse_integer(utc);
}

// Cuts the fraction instead of rounding, so 125.9 reads "125". An age that gives no 64-bit integer
// is printed from the double, without an exponent.
std::string whole_seconds(double age) {
  if (auto n = common::to_int64(age)) return std::to_string(*n);
  return fmt::format("{:.0f}", std::trunc(age));
}

std::vector<std::string> path_texts(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.string());
  return out;
}

common::Json live_reply(const Live& live) {
  const std::string company = value_or_empty(live.status, "company");
  const std::string server = value_or_empty(live.status, "server");
  // Only the exact text "1" counts as connected; "true" or "1 " does not. The reply still has ok
  // true then, while require refuses the same status.
  const bool connected = value_or_empty(live.status, "connected") == "1";
  std::string message = "MT5 Bridge is running: " + company + " \xC2\xB7 " + server;
  if (!connected) message += " (MT5 is not connected to its broker)";
  return common::Json{{"ok", true},
                      {"server", server},
                      {"company", company},
                      {"login", value_or_empty(live.status, "login")},
                      {"currency", value_or_empty(live.status, "currency")},
                      {"connected", connected},
                      {"folder", live.folder.string()},
                      {"message", message}};
}

}  // namespace

// Each line is cut at its first '=', so "a=b=c" gives key "a" and value "b=c". Nothing is trimmed,
// a line without '=' is dropped, and a repeated key keeps its last value.
std::optional<BridgeStatus> parse_status(std::string_view bytes) {
  // The lines and their parts are views into this string, so it must live until the loop ends.
  const std::string text = common::decode_utf8_lossy(bytes);
  BridgeStatus status;
  for (std::string_view line : common::split_lines(text)) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    status[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
  }
  // A non-empty `ea` is what makes the text a status at all; without it the other keys are
  // ignored.
  if (value_or_empty(status, "ea").empty()) return std::nullopt;
  return status;
}

std::optional<BridgeStatus> _read_status(const fs::path& common_files) {
  // The folder is writable by any local process: a huge or odd file is simply no status.
  const auto bytes = read_capped(common_files / BRIDGE_FOLDER / "status.txt", STATUS_CAP_BYTES);
  if (!bytes) return std::nullopt;
  return parse_status(*bytes);
}

std::optional<Freshest> _freshest() {
  std::optional<Freshest> best;
  for (const auto& folder : common_dirs()) {
    auto status = _read_status(folder);
    if (!status) continue;
    const fs::path bridge = folder / BRIDGE_FOLDER;
    const auto beat = heartbeat(*status);
    const auto written = modified_at(bridge / "status.txt");
    if (!beat || !written) continue;
    const double now = common::now();
    // The nearer of the two times counts, and fabs lets a time ahead of the clock count by its
    // distance. With the clock at 1800000000.25, a utc of 1800000002 and a file 200 s old give
    // 1.75.
    const double age = std::min(std::fabs(now - static_cast<double>(*beat)), std::fabs(now - *written));
    // The strict comparison keeps the first listed folder when two ages are equal.
    if (!best || age < best->age) best = Freshest{bridge, std::move(*status), age};
  }
  return best;
}

std::optional<Live> live_dir() {
  auto best = _freshest();
  // The limit itself is still live. Written as a negated <=, the test also turns away an age that
  // is not a number.
  if (!best || !(best->age <= FRESH_SECONDS)) return std::nullopt;
  return Live{std::move(best->folder), std::move(best->status)};
}

// Looks at no age limit: status and require call it after live_dir found nothing, so a heartbeat
// found here is reported as stale. Only without one do the Experts folders decide between "not
// running" and "not found".
std::string _not_running() {
  if (auto stale = _freshest()) {
    std::string message = "The Ostrevane-Bridge EA was running but has not written for " +
                          whole_seconds(stale->age) +
                          " seconds. Keep MT5 open (not closed or quit), check that the EA is still on a "
                          "chart with Algo Trading on, then try again.";
    if (os_kind() == OsKind::kMacOs) {
      message +=
          " On a Mac, quit MT5 once and open it again: Ostrevane has turned off App Nap for it, so it "
          "keeps running behind other windows.";
    }
    return message;
  }
  if (!experts_dirs().empty()) {
    return "MT5 Bridge is not running. Open MT5, log in and attach the Ostrevane-Bridge EA to any chart "
           "(Algo Trading on).";
  }
  return "MT5 was not found on this computer. Install MT5 (" + std::string(MT5_VENDOR_URL) +
         " or your broker's site), log in with your broker ID, close and reopen it once, then press "
         "\"Put the EA in MT5\".";
}

common::Json status() {
  auto live = live_dir();
  if (live) return live_reply(*live);
  // Runs only while no bridge is live and the flag is not set, so repeated status calls don't
  // start the work again once it is done.
  if (!_awake_done.load()) keep_mt5_awake();
  return common::Json{{"ok", false},
                      {"experts", path_texts(experts_dirs())},
                      {"common", path_texts(common_dirs())},
                      {"message", _not_running()}};
}

// Throws LOGIN when no live heartbeat exists and OFFLINE when the EA writes but MT5 has no broker.
// On success the caller gets the bridge folder itself, ready for file names to be appended.
fs::path require() {
  auto live = live_dir();
  if (!live) throw BridgeError(_not_running(), "LOGIN");
  if (value_or_empty(live->status, "connected") != "1") {
    throw BridgeError("MT5 is open but not connected to its broker (" + value_or_empty(live->status, "server") +
                          "). Check the login / internet in MT5.",
                      "OFFLINE");
  }
  return live->folder;
}

}  // namespace trevane

// The bridge's inner steps and process-wide state, shared by its files and its tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/value/json.hpp"
#include "mt5_bridge/trevane.hpp"

namespace trevane {

namespace fs = std::filesystem;

// What the process runs on; tests force another kind.
enum class OsKind { kWindows, kMacOs, kOther };
OsKind os_kind();
// Returns the kind in force before.
OsKind set_os_kind(OsKind kind);

// The `defaults` program; a fixed path, so nothing on the search path can stand in for it.
inline constexpr std::string_view DEFAULTS_PROGRAM = "/usr/bin/defaults";
// The longest one `defaults` run may take before it is stopped.
inline constexpr double DEFAULTS_SECONDS = 10.0;
fs::path defaults_program();
// Tests point it at a stand-in; returns the program in force before.
fs::path set_defaults_program(fs::path program);

// Set once keep_mt5_awake() has tried every identifier on a Mac.
extern std::atomic<bool> _awake_done;

// Tests only: the state of a freshly started process.
void reset_state_for_tests();

// Folder discovery.
// $HOME, else the account's home folder.
fs::path home_folder();
std::vector<fs::path> _wine_roots();
std::vector<fs::path> _windows_roaming();
// Every match of a relative pattern ("*" matches any one name) below `base`, in listing order.
std::vector<fs::path> match_pattern(const fs::path& base, std::string_view pattern);

// The key=value record of status.txt; a later key replaces an earlier one.
using BridgeStatus = std::map<std::string, std::string>;
struct Freshest {
  fs::path folder;  // the bridge folder
  BridgeStatus status;
  double age = 0.0;
};
struct Live {
  fs::path folder;
  BridgeStatus status;
};
inline constexpr std::string_view BRIDGE_FOLDER = "Ostrevane";
// The longest status.txt read; a larger one is no status.
inline constexpr std::uintmax_t STATUS_CAP_BYTES = 64 * 1024;

// The status record of status.txt's text, or none when its `ea` is empty.
std::optional<BridgeStatus> parse_status(std::string_view bytes);
std::optional<BridgeStatus> _read_status(const fs::path& common_files);
std::optional<Freshest> _freshest();
std::optional<Live> live_dir();
std::string _not_running();

// App Nap.
std::vector<std::string> _mt5_bundle_ids();

// The most one call waits on the bridge, whatever wait it asks for: the host's limit for the
// time one call spends on outside things.
inline constexpr double CALL_SECONDS = 45.0;
// A caller's wait held to CALL_SECONDS; BridgeError naming `what` for NaN or an infinity.
double capped_seconds(double seconds, std::string_view what);

// Candle requests. One is on the way at a time: a call holds the request turn from making
// its request id until it removes the answer file, so the turn is held while the EA is
// awaited; the lock guards only whose turn it is and is not held across that wait. A call
// waits for the turn at most its own timeout (held to CALL_SECONDS), then is refused as busy.
extern std::mutex _request_lock;
inline constexpr double POLL_SECONDS = 0.1;
inline constexpr double WAIT_SECONDS = 0.6;
inline constexpr std::int64_t MIN_COUNT = 10;
inline constexpr std::int64_t MAX_COUNT = 50000;
// Answers left behind longer than this by calls that ended are removed.
inline constexpr double STALE_ANSWER_SECONDS = 600;
inline constexpr std::uintmax_t ANSWER_CAP_BYTES = 64 * 1024 * 1024;
// The 12 lowercase hex digits of a fresh random version-4 UUID.
std::string request_id();
// The reply of an answer file's text (the header and the rows).
Rates parse_answer(std::string_view bytes, const std::string& cleaned, double before);
// The answer's header fields (leading "#" removed), none when the text holds no line.
std::optional<std::vector<std::string>> answer_header(std::string_view bytes);

// Watch list and quotes.
extern std::mutex _watch_lock;
extern std::vector<std::string> _watched;
inline constexpr std::size_t WATCH_LIMIT = 40;
inline constexpr double QUOTE_POLL_SECONDS = 0.2;
inline constexpr std::uintmax_t TICKS_CAP_BYTES = 16 * 1024 * 1024;
inline constexpr std::uintmax_t SYMBOLS_CAP_BYTES = 64 * 1024 * 1024;
// The quote of one pass over ticks.txt's text, or none.
std::optional<common::Json> quote_from_ticks(std::string_view bytes, const std::string& cleaned);

// A wait in seconds that can end: BridgeError naming `what` for NaN or an infinity.
void check_seconds(double seconds, std::string_view what);

// The cleaned symbol of a call that writes it into a bridge file: BridgeError when it is
// empty or holds a character outside ASCII.
std::string sendable_symbol(std::string_view symbol);

// A file's modification time in epoch seconds with its fraction.
std::optional<double> modified_at(const fs::path& file);
// Truncates and rewrites `file` in place with `text`; std::filesystem::filesystem_error when
// it cannot be written.
void write_ascii_file(const fs::path& file, const std::string& text);

// The whole content of a regular file of at most `cap` bytes; none for anything else.
std::optional<std::string> read_capped(const fs::path& file, std::uintmax_t cap);

}  // namespace trevane

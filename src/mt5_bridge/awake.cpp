// Keeping MT5 awake on a Mac: App Nap is turned off for every MT5 app bundle by writing the
// user default NSAppSleepDisabled with the `defaults` program.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <limits>
#include <set>
#include <thread>

#include <fcntl.h>
#include <plist/plist.h>
#include <spawn.h>
#include <sys/wait.h>

#include "common/time/clock.hpp"
#include "common/text/text.hpp"
#include "mt5_bridge/bridge.hpp"
#include "mt5_bridge/trevane.hpp"

extern char** environ;

namespace trevane {

namespace {

// An app's Info.plist larger than this is not read.
constexpr std::uintmax_t kInfoPlistCapBytes = 16 * 1024 * 1024;

// A Wine bundle's folder in Application Support is named after its bundle identifier.
void add_wine_bundles(std::set<std::string>& ids) {
  for (const auto& root : _wine_roots()) {
    const std::string name = root.parent_path().filename().string();
    const auto dots = std::count(name.begin(), name.end(), '.');
    if (dots >= 2 && common::ascii_lower(name).find("crossover") == std::string::npos) ids.insert(name);
  }
}

// CFBundleIdentifier of an Info.plist in XML or binary form, or none.
std::optional<std::string> bundle_identifier(const fs::path& info_plist) {
  const auto bytes = read_capped(info_plist, kInfoPlistCapBytes);
  if (!bytes || bytes->empty()) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(bytes->data(), static_cast<std::uint32_t>(bytes->size()), &root);
  if (!root) return std::nullopt;
  std::optional<std::string> id;
  if (plist_get_node_type(root) == PLIST_DICT) {
    plist_t item = plist_dict_get_item(root, "CFBundleIdentifier");
    if (item && plist_get_node_type(item) == PLIST_STRING) {
      std::uint64_t length = 0;
      const char* text = plist_get_string_ptr(item, &length);
      if (text && length > 0) id = std::string(text, static_cast<std::size_t>(length));
    }
  }
  plist_free(root);
  return id;
}

void add_installed_apps(std::set<std::string>& ids, const fs::path& applications) {
  std::error_code ec;
  fs::directory_iterator it(applications, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".app") != 0) continue;
    const std::string lower = common::ascii_lower(name);
    if (lower.find("metatrader") == std::string::npos && lower.find("mt5") == std::string::npos) continue;
    if (auto id = bundle_identifier(it->path() / "Contents" / "Info.plist")) ids.insert(*id);
  }
}

// Runs `defaults write <id> NSAppSleepDisabled -bool YES` with no shell, its output
// discarded; true when it exits 0 within the time limit.
bool write_default(const std::string& id) {
  const std::string program = defaults_program().string();
  std::vector<std::string> words = {program, "write", id, "NSAppSleepDisabled", "-bool", "YES"};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  // The limit counts from before the spawn: the program may be well under way before this
  // thread runs again.
  const double deadline = common::now() + DEFAULTS_SECONDS;
  const int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return false;
  int wstatus = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
    if (done == pid) return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
    if (done < 0 && errno != EINTR) return false;
    if (common::now() >= deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
      }
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

std::vector<std::string> _mt5_bundle_ids() {
  std::set<std::string> ids{std::string(MT5_BUNDLE_ID)};
  add_wine_bundles(ids);
  add_installed_apps(ids, "/Applications");
  const fs::path home = home_folder();
  if (!home.empty()) add_installed_apps(ids, home / "Applications");
  return {ids.begin(), ids.end()};
}

std::vector<std::string> keep_mt5_awake() {
  if (os_kind() != OsKind::kMacOs) return {};
  std::vector<std::string> done;
  for (const auto& id : _mt5_bundle_ids()) {
    // An identifier comes from folder names anyone can make: never let one pass as an option.
    if (id.empty() || id.front() == '-') continue;
    if (write_default(id)) done.push_back(id);
  }
  _awake_done = true;
  return done;
}

}  // namespace trevane

// Finding MT5's folders: the roaming application-data folder, Wine prefixes and CrossOver
// bottles. The functions only look; every call lists the folders afresh.
#include <cstdlib>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

#include "common/text/text.hpp"
#include "mt5_bridge/bridge.hpp"
#include "mt5_bridge/trevane.hpp"

namespace trevane {

namespace {

// An unset variable and an empty one both give an empty string, so callers test only for empty.
std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

void match_from(const fs::path& base, const std::vector<std::string_view>& names, std::size_t at,
                std::vector<fs::path>& out) {
  const bool last = at + 1 == names.size();
  std::error_code ec;
  if (names[at] != "*") {
    const fs::path p = base / names[at];
    if (last) {
      // The final name only has to exist: a file or a dangling link matches too, so callers that
      // need folders must filter the result.
      if (fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec) out.push_back(p);
    } else if (fs::is_directory(p, ec)) {
      match_from(p, names, at + 1, out);
    }
    return;
  }
  // A folder that cannot be listed gives no matches; the system's order is kept.
  fs::directory_iterator it(base, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path p = it->path();
    if (last) {
      out.push_back(p);
    } else if (it->is_directory(ec) && !ec) {
      match_from(p, names, at + 1, out);
    }
    // An entry that cannot be examined is passed over; it must not end the listing as a failure to
    // advance does.
    ec.clear();
  }
}

void append(std::vector<fs::path>& out, const std::vector<fs::path>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

// The first occurrence of each path keeps its place; then only folders stay.
std::vector<fs::path> distinct_folders(const std::vector<fs::path>& candidates) {
  // Paths are compared as written, without resolving links, so two spellings of one folder both
  // stay. The candidates a, b, a become a, b.
  std::vector<fs::path> unique;
  for (const auto& c : candidates) {
    bool seen = false;
    for (const auto& u : unique) seen = seen || u == c;
    if (!seen) unique.push_back(c);
  }
  std::vector<fs::path> out;
  for (const auto& u : unique) {
    if (fs::is_directory(u)) out.push_back(u);
  }
  return out;
}

}  // namespace

fs::path home_folder() {
  std::string home = env_text("HOME");
  if (!home.empty()) return home;
  passwd entry{};
  passwd* found = nullptr;
  // The account's strings live in this buffer, so pw_dir must be copied into the returned path
  // before the function ends.
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  // An empty path means no home is known; callers check for it, since joining names to it would
  // search below the current directory.
  return {};
}

std::vector<fs::path> match_pattern(const fs::path& base, std::string_view pattern) {
  std::vector<fs::path> out;
  const std::vector<std::string_view> names = common::split(pattern, '/');
  if (!names.empty()) match_from(base, names, 0, out);
  return out;
}

std::vector<fs::path> _wine_roots() {
  const fs::path home = home_folder();
  std::vector<fs::path> roots;
  if (home.empty()) return roots;
  const fs::path support = home / "Library" / "Application Support";
  for (std::string_view pattern : {"*/drive_c", "*/*/drive_c", "CrossOver/Bottles/*/drive_c"}) {
    for (const auto& p : match_pattern(support, pattern)) {
      // match_pattern() also returns files, and a file named drive_c is no root.
      if (fs::is_directory(p)) roots.push_back(p);
    }
  }
  const fs::path plain = home / ".wine" / "drive_c";
  if (fs::is_directory(plain)) roots.push_back(plain);
  return roots;
}

// The folder is returned without checking that it exists; common_dirs() and experts_dirs() drop
// what is missing at their end.
std::vector<fs::path> _windows_roaming() {
  std::string roaming = env_text("APPDATA");
  if (roaming.empty()) return {};
  return {fs::path(roaming)};
}

// Candidates are gathered in order of preference, the roaming folder before the Wine roots, and
// distinct_folders() keeps that order.
std::vector<fs::path> common_dirs() {
  std::vector<fs::path> candidates;
  for (const auto& r : _windows_roaming()) {
    candidates.push_back(r / "MetaQuotes" / "Terminal" / "Common" / "Files");
  }
  for (const auto& root : _wine_roots()) {
    append(candidates, match_pattern(root, "users/*/AppData/Roaming/MetaQuotes/Terminal/Common/Files"));
    append(candidates, match_pattern(root, "users/*/Application Data/MetaQuotes/Terminal/Common/Files"));
  }
  return distinct_folders(candidates);
}

std::vector<fs::path> experts_dirs() {
  std::vector<fs::path> candidates;
  for (const auto& r : _windows_roaming()) {
    append(candidates, match_pattern(r / "MetaQuotes" / "Terminal", "*/MQL5/Experts"));
  }
  // The two variables are read only when the kind in force is Windows, which tests can force
  // through set_os_kind().
  if (os_kind() == OsKind::kWindows) {
    // Portable terminals keep their data folder inside their installation folder.
    for (const char* name : {"ProgramFiles", "ProgramFiles(x86)"}) {
      const std::string base = env_text(name);
      if (!base.empty()) append(candidates, match_pattern(base, "*/MQL5/Experts"));
    }
  }
  // All four layouts of one root come before the next root's, with installation folders ahead of
  // the users' data folders.
  for (const auto& root : _wine_roots()) {
    for (std::string_view pattern :
         {"Program Files/*/MQL5/Experts", "Program Files (x86)/*/MQL5/Experts",
          "users/*/AppData/Roaming/MetaQuotes/Terminal/*/MQL5/Experts",
          "users/*/Application Data/MetaQuotes/Terminal/*/MQL5/Experts"}) {
      append(candidates, match_pattern(root, pattern));
    }
  }
  return distinct_folders(candidates);
}

}  // namespace trevane

#include "testing/fake_ea.hpp"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/clock.hpp"

namespace testing_support {

namespace {

constexpr const char* kVariables[] = {"HOME", "APPDATA", "ProgramFiles", "ProgramFiles(x86)"};

std::string_view layout_folder(WineLayout layout) {
  return layout == WineLayout::kAppDataRoaming ? "AppData/Roaming" : "Application Data";
}

void write_whole(const fs::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

}  // namespace

Mt5Computer::Mt5Computer() {
  static std::atomic<int> serial{0};
  root_ = fs::temp_directory_path() /
          ("mt5-computer-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
  fs::remove_all(root_);
  make_dir(home());
  make_dir(roaming());
  for (const char* name : kVariables) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::unsetenv(name);
  }
  ::setenv("HOME", home().c_str(), 1);
  ::setenv("APPDATA", roaming().c_str(), 1);
}

Mt5Computer::~Mt5Computer() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::error_code ec;
  // Tests may leave a folder without write permission behind.
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root_, ec);
}

fs::path Mt5Computer::make_dir(const fs::path& p) {
  fs::create_directories(p);
  return p;
}

fs::path Mt5Computer::make_file(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  write_whole(p, text);
  return p;
}

fs::path Mt5Computer::roaming_common() const {
  return make_dir(roaming() / "MetaQuotes" / "Terminal" / "Common" / "Files");
}

fs::path Mt5Computer::roaming_experts(std::string_view terminal) const {
  return make_dir(roaming() / "MetaQuotes" / "Terminal" / terminal / "MQL5" / "Experts");
}

fs::path Mt5Computer::wine_root(std::string_view bundle) const {
  return make_dir(home() / "Library" / "Application Support" / bundle / "drive_c");
}

fs::path Mt5Computer::wine_common(const fs::path& drive_c, std::string_view user, WineLayout layout) {
  return make_dir(drive_c / "users" / user / layout_folder(layout) / "MetaQuotes" / "Terminal" / "Common" /
                  "Files");
}

fs::path Mt5Computer::wine_experts(const fs::path& drive_c, std::string_view user, WineLayout layout,
                                   std::string_view terminal) {
  return make_dir(drive_c / "users" / user / layout_folder(layout) / "MetaQuotes" / "Terminal" / terminal /
                  "MQL5" / "Experts");
}

FakeEa::FakeEa(fs::path common_files) : folder_(Mt5Computer::make_dir(common_files / "Ostrevane")) {}

void FakeEa::beat(double age, const EaStatus& status) const {
  const double written = common::now() - age;
  const std::string utc = status.utc ? *status.utc : std::to_string(static_cast<long long>(std::floor(written)));
  const std::string text = "ea=" + status.ea + "\nutc=" + utc + "\nserver=" + status.server +
                           "\ncompany=" + status.company + "\nlogin=" + status.login +
                           "\ncurrency=" + status.currency + "\nconnected=" + status.connected + "\n";
  write_status_text(text, written);
}

void FakeEa::write_status_text(std::string_view text, double written) const {
  const fs::path file = folder_ / "status.txt";
  write_whole(file, text);
  set_file_time(file, written);
}

void set_file_time(const fs::path& file, double epoch_seconds) {
  const double whole = std::floor(epoch_seconds);
  timespec times[2];
  times[0].tv_sec = static_cast<time_t>(whole);
  times[0].tv_nsec = static_cast<long>((epoch_seconds - whole) * 1e9);
  times[1] = times[0];
  if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) {
    throw std::runtime_error("cannot set the time of " + file.string());
  }
}

}  // namespace testing_support

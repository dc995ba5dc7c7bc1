// A stand-in MetaTrader 5 for tests: a temporary computer (HOME and APPDATA pointed at
// temporary folders) with MT5's folder layouts, and a fake Ostrevane-Bridge EA that writes
// the bridge files the way the real EA does.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

namespace fs = std::filesystem;

// The two layouts of a Wine user's application-data folder.
enum class WineLayout { kAppDataRoaming, kApplicationData };

// HOME, APPDATA, ProgramFiles and ProgramFiles(x86) point into a fresh temporary folder for
// the object's life (the two program-files variables start unset); all are restored after.
class Mt5Computer {
 public:
  Mt5Computer();
  ~Mt5Computer();
  Mt5Computer(const Mt5Computer&) = delete;
  Mt5Computer& operator=(const Mt5Computer&) = delete;

  const fs::path& root() const { return root_; }
  fs::path home() const { return root_ / "home"; }
  fs::path roaming() const { return root_ / "roaming"; }

  // Creates the folder (and its parents) and returns it.
  static fs::path make_dir(const fs::path& p);
  // A regular file with `text`, its folder created.
  static fs::path make_file(const fs::path& p, std::string_view text);

  // APPDATA/MetaQuotes/Terminal/Common/Files, created.
  fs::path roaming_common() const;
  // APPDATA/MetaQuotes/Terminal/<terminal>/MQL5/Experts, created.
  fs::path roaming_experts(std::string_view terminal) const;
  // HOME/Library/Application Support/<bundle>/drive_c (bundle may hold "/"), created.
  fs::path wine_root(std::string_view bundle) const;
  // <drive_c>/users/<user>/<layout>/MetaQuotes/Terminal/Common/Files, created.
  static fs::path wine_common(const fs::path& drive_c, std::string_view user, WineLayout layout);
  // <drive_c>/users/<user>/<layout>/MetaQuotes/Terminal/<terminal>/MQL5/Experts, created.
  static fs::path wine_experts(const fs::path& drive_c, std::string_view user, WineLayout layout,
                               std::string_view terminal);

 private:
  fs::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The keys the EA writes into status.txt, in its order.
struct EaStatus {
  std::string ea = "Ostrevane-Bridge 1.0";
  std::optional<std::string> utc;  // none: the heartbeat of the write
  std::string server = "Demo-Server";
  std::string company = "Demo Broker Ltd";
  std::string login = "5012345";
  std::string currency = "USD";
  std::string connected = "1";
};

// The Ostrevane-Bridge EA of the terminal whose Common Files folder is given.
class FakeEa {
 public:
  explicit FakeEa(fs::path common_files);

  // The bridge folder, Common Files/Ostrevane (created).
  const fs::path& folder() const { return folder_; }

  // status.txt as the EA writes it, written `age` seconds before common::now(): the
  // heartbeat and the file's time both say so unless `status.utc` is given.
  void beat(double age = 0.0, const EaStatus& status = {}) const;
  // status.txt with exactly `text`, its file time `written` (epoch seconds).
  void write_status_text(std::string_view text, double written) const;

 private:
  fs::path folder_;
};

// Sets a file's modification time in epoch seconds with fraction.
void set_file_time(const fs::path& file, double epoch_seconds);

}  // namespace testing_support

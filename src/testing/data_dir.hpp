// A fresh data directory for one test: OSTREVANE_DATA_DIR points at a new empty folder for
// the life of the object, then goes back to what it was and the folder is removed.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace testing_support {

// A new empty folder under the system's temporary one for the life of the object, named
// `prefix`-pid-serial, removed with everything in it at the end.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix) {
    static std::atomic<int> serial{0};
    dir_ = std::filesystem::temp_directory_path() /
           (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

class ScopedDataDir {
 public:
  explicit ScopedDataDir(const std::string& prefix = "ostrevane-test") : folder_(prefix) {
    if (const char* old = std::getenv("OSTREVANE_DATA_DIR")) old_ = old;
    ::setenv("OSTREVANE_DATA_DIR", folder_.path().c_str(), 1);
  }
  ~ScopedDataDir() {
    if (old_) {
      ::setenv("OSTREVANE_DATA_DIR", old_->c_str(), 1);
    } else {
      ::unsetenv("OSTREVANE_DATA_DIR");
    }
  }
  ScopedDataDir(const ScopedDataDir&) = delete;
  ScopedDataDir& operator=(const ScopedDataDir&) = delete;

  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  TempFolder folder_;  // removed after the variable goes back
  std::optional<std::string> old_;
};

}  // namespace testing_support

// A data directory of the benchmark's own, so its store and settings never touch the
// user's: set once per process, before the first call that opens them.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace bench_fixture {

inline void use_own_data_dir(const std::string& name) {
  static const bool done = [&name] {
    const auto dir = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("OSTREVANE_DATA_DIR", dir.c_str(), 1);
    return true;
  }();
  (void)done;
}

}  // namespace bench_fixture

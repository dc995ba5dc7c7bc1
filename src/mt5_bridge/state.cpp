// The bridge's process-wide state and its two seams: the kind of system and the `defaults`
// program.
#include <cerrno>
#include <fstream>

#include <sys/stat.h>
#include <mutex>

#include "mt5_bridge/bridge.hpp"

namespace trevane {

namespace {

constexpr OsKind kBuiltFor =
#if defined(_WIN32)
    OsKind::kWindows;
#elif defined(__APPLE__)
    OsKind::kMacOs;
#else
    OsKind::kOther;
#endif

std::atomic<OsKind> os_in_force{kBuiltFor};

std::mutex defaults_lock;
// Returns a bare reference to the shared path, so callers must hold defaults_lock for as long as
// they use it.
fs::path& defaults_path() {
  static fs::path path{std::string(DEFAULTS_PROGRAM)};
  return path;
}

}  // namespace

std::atomic<bool> _awake_done{false};

OsKind os_kind() { return os_in_force.load(); }

// Gives back the kind that was in force, so a caller can restore it.
OsKind set_os_kind(OsKind kind) { return os_in_force.exchange(kind); }

fs::path defaults_program() {
  std::lock_guard guard(defaults_lock);
  return defaults_path();
}

fs::path set_defaults_program(fs::path program) {
  std::lock_guard guard(defaults_lock);
  // After the swap, program holds the earlier path, which is what the caller gets back.
  std::swap(defaults_path(), program);
  return program;
}

void reset_state_for_tests() {
  _awake_done = false;
  // The lock is for _watched; _awake_done is atomic and needs none.
  std::lock_guard guard(_watch_lock);
  _watched.clear();
}

std::optional<double> modified_at(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  // Keeps the fraction of a second: 5 s and 500000000 ns give 5.5.
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

void write_ascii_file(const fs::path& file, const std::string& text) {
  // Cleared so that an old error is not reported as this one's; a stream may fail without setting
  // errno, and then EIO is used.
  errno = 0;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Buffered bytes may reach the disk only on closing, so the final check comes after it.
  if (out) out.close();
  if (!out) {
    const int error = errno != 0 ? errno : EIO;
    throw fs::filesystem_error("cannot write the bridge file", file, std::error_code(error, std::generic_category()));
  }
}

std::optional<std::string> read_capped(const fs::path& file, std::uintmax_t cap) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec) || ec) return std::nullopt;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec || size > cap) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte more than the size shows a file that grew while it was read: still being
  // written, so nothing is taken from it yet.
  std::string bytes(static_cast<std::size_t>(size) + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Asking for one byte too many normally ends in eof and fail, so only bad means an error: for a
  // size of 10, 10 bytes read is a whole file and 11 is one that grew.
  if (in.bad()) return std::nullopt;
  const auto got = static_cast<std::uintmax_t>(in.gcount());
  if (got > size) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(got));
  return bytes;
}

}  // namespace trevane

// Putting the bridge EA into every MQL5/Experts folder of this computer.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "mt5_bridge/bridge.hpp"

namespace trevane {

namespace {

std::string error_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Copies the content of `from` to `to`; the error text, or none.
std::optional<std::string> copy_content(const fs::path& from, const fs::path& to) {
  // Streams need not set errno when they fail. Clearing it first keeps an older error from being
  // reported, and EIO stands in when it is still 0.
  errno = 0;
  std::ifstream in(from, std::ios::binary);
  if (!in) return error_text(errno != 0 ? errno : EIO);
  errno = 0;
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!out) return error_text(errno != 0 ? errno : EIO);
  char buffer[64 * 1024];
  while (in) {
    in.read(buffer, sizeof buffer);
    if (in.bad()) return error_text(EIO);
    // The last read is usually short and ends the stream, but gcount still tells how much arrived.
    // A file of 102400 bytes is written as 65536 and then 36864.
    out.write(buffer, in.gcount());
    if (!out) return error_text(errno != 0 ? errno : EIO);
  }
  // Closing flushes what is still buffered, so a full disk may show only here. The check after it
  // keeps an incomplete copy from being renamed into place.
  out.close();
  if (!out) return error_text(errno != 0 ? errno : EIO);
  return std::nullopt;
}

// MT5 never sees half an EA: the copy goes to a temporary name and is renamed into place.
std::optional<std::string> install_into(const fs::path& ea_file, const fs::path& folder) {
  // The temporary file lies in the target folder itself, so the rename need not cross file
  // systems. The random id keeps two runs from writing to the same name.
  const fs::path part = folder / (std::string(EA_NAME) + "." + request_id() + ".part");
  auto error = copy_content(ea_file, part);
  std::error_code ec;
  if (!error) {
    // Replaces an EA that is already there. It fails when a non-empty folder holds the name.
    fs::rename(part, folder / EA_NAME, ec);
    if (ec) error = ec.message();
  }
  // Reusing ec is fine, as its text was already copied into error. A failed removal is ignored, so
  // the first cause is what gets reported.
  if (error) fs::remove(part, ec);
  return error;
}

// Reading failed[0] relies on the caller: install comes here only when nothing was installed, so
// if there was any folder, at least one failure is listed. At most two are named, to keep the
// sentence short.
std::string failure_message(const common::Json& failed, bool any_folder) {
  if (!any_folder) {
    return "MT5 was not found on this computer. Install MT5, log in with your broker ID, close and reopen it once, "
           "then press \"Put the EA in MT5\" again.";
  }
  std::string message = "The EA could not be copied: " + failed[0].get<std::string>();
  if (failed.size() >= 2) message += "; " + failed[1].get<std::string>();
  return message;
}

}  // namespace

common::Json install(const fs::path& ea_file) {
  std::error_code ec;
  // Also refuses a folder in the file's place. With the error code passed in, a path that can't be
  // read ends in the BridgeError and not in a filesystem exception.
  if (!fs::is_regular_file(ea_file, ec)) {
    throw BridgeError("The Ostrevane-Bridge EA file is missing from the app. Install Ostrevane again.", "BRIDGE");
  }
  const std::vector<fs::path> folders = experts_dirs();
  // Runs after the file check but whether or not folders were found, so a Mac gets the setting
  // even before MT5's folders exist.
  const std::vector<std::string> awake = keep_mt5_awake();
  common::Json installed = common::Json::array();
  common::Json failed = common::Json::array();
  for (const auto& folder : folders) {
    // A failure is noted and the loop goes on, so one refusing folder does not stop the others.
    if (auto error = install_into(ea_file, folder)) {
      failed.push_back(folder.string() + ": " + *error);
    } else {
      installed.push_back(folder.string());
    }
  }
  // One successful copy is enough for ok true; the refusals then appear only in failed, not in the
  // message.
  if (installed.empty()) {
    return common::Json{{"ok", false},
                        {"installed", common::Json::array()},
                        {"failed", failed},
                        {"message", failure_message(failed, !folders.empty())}};
  }
  std::string message = "The EA is in " + std::to_string(installed.size()) +
                        " MT5 folder(s). Now in MT5: Navigator > Expert Advisors > right-click > Refresh, then drag "
                        "\"Ostrevane-Bridge\" onto any chart and press OK.";
  if (!awake.empty()) {
    message += " Then quit MT5 once and open it again (App Nap is now off for it, so it keeps running behind other "
               "windows).";
  }
  return common::Json{{"ok", true}, {"installed", installed}, {"failed", failed}, {"message", message}};
}

}  // namespace trevane

// The provider-logo cache: only addresses a search gave for the very symbol, over https on
// the accepted image host, kept on disk for 30 days; a symbol without one is remembered
// for an hour.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/time/clock.hpp"
#include "common/digest.hpp"
#include "common/errors.hpp"
#include "common/net/http.hpp"
#include "feeds/hallix/hallix.hpp"
#include "feeds/hallix/state.hpp"
#include "platform/app_data/app_data.hpp"

namespace hallix {

namespace {

namespace fs = std::filesystem;

constexpr double kMaxAge = 2592000.0;    // 30 days
constexpr double kMissMemory = 3600.0;
constexpr double kTimeout = 10.0;
constexpr std::size_t kMaxImage = 300000;
constexpr int kMaxHops = 10;

const char* const kNoLogo = "No provider logo for this instrument";
const char* const kRedirect = "Unexpected logo redirect";

fs::path logo_file(const std::string& symbol) {
  return app_data::app_data_dir(app_data::Scope::kLocal) / "symbol-logos" / (common::sha256_hex(symbol) + ".img");
}

// Seconds since the file was last written, or nullopt when it is not a regular file.
std::optional<double> age_of(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const double mtime = static_cast<double>(st.st_mtim.tv_sec) +
                       static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
  return common::now() - mtime;
}

std::optional<std::string> read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// A fresh file that holds an image. A fresh file that does not is removed, so the next
// download replaces it instead of a month of refusals.
std::optional<Image> disk_hit(const fs::path& file) {
  auto age = age_of(file);
  if (!age || !(*age < kMaxAge)) return std::nullopt;
  auto bytes = read_file(file);
  if (!bytes) return std::nullopt;
  try {
    std::string type = image_type(*bytes);
    return Image{std::move(*bytes), std::move(type)};
  } catch (const common::ValueError&) {
    std::error_code ec;
    fs::remove(file, ec);
    return std::nullopt;
  }
}

class Slot {
 public:
  Slot() { detail::logo_slots().acquire(); }
  ~Slot() { detail::logo_slots().release(); }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
};

struct Known {
  std::optional<std::string> source;
  double missing = 0.0;
};

Known known(const std::string& symbol) {
  detail::State& st = detail::state();
  std::lock_guard guard(st.lock);
  Known k;
  if (auto it = st.logo_sources.find(symbol); it != st.logo_sources.end()) k.source = it->second;
  if (auto it = st.logo_missing.find(symbol); it != st.logo_missing.end()) k.missing = it->second;
  return k;
}

void record_miss(const std::string& symbol) {
  const double now = common::now();
  detail::State& st = detail::state();
  std::lock_guard guard(st.lock);
  st.logo_missing.insert_or_assign(symbol, now);
}

// The symbol's logo address, searching once when none is known and no miss is recent.
std::string source_of(const std::string& symbol) {
  Known k = known(symbol);
  if (k.source) return *k.source;
  if (common::now() - k.missing < kMissMemory) throw common::ValueError(kNoLogo);
  search(Json{{"q", symbol}});
  k = known(symbol);
  if (k.source) return *k.source;
  record_miss(symbol);
  throw common::ValueError(kNoLogo);
}

bool accepted(const std::string& url) {
  auto parts = common::http::parse_url(url);
  return parts && parts->scheme == "https" && parts->host == logo_host();
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

common::http::Response get_one(const std::string& url) {
  common::http::Request r;
  r.url = url;
  r.headers = yarvell::request_headers();
  r.connect_timeout = kTimeout;
  r.read_timeout = kTimeout;
  r.max_body = kMaxImage + 1;
  r.redirects = common::http::Redirects::kRefuse;
  return common::http::fetch(r);
}

// Follows redirects one hop at a time, checking every address before it is requested.
std::string download(const std::string& source) {
  std::string url = source;
  for (int hop = 0;; ++hop) {
    if (!accepted(url)) throw common::ValueError(kRedirect);
    common::http::Response res = get_one(url);
    if (is_redirect(res.status)) {
      if (hop >= kMaxHops || res.redirect_url.empty()) throw common::ValueError(kRedirect);
      url = res.redirect_url;
      continue;
    }
    if (res.status < 200 || res.status > 299) {
      throw common::ValueError("Logo download failed (HTTP " + std::to_string(res.status) + ").");
    }
    if (res.body.size() > kMaxImage) throw common::ValueError("Logo exceeds image limit");
    return std::move(res.body);
  }
}

// Writes to a temporary name and renames, so a reader never sees half a file. Any
// file-system failure leaves the image uncached.
void save(const fs::path& file, const std::string& bytes) {
  static std::atomic<unsigned> serial{0};
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return;
  fs::path temp = file;
  temp += "." + std::to_string(::getpid()) + "." + std::to_string(serial++) + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      fs::remove(temp, ec);
      return;
    }
  }
  fs::rename(temp, file, ec);
  if (ec) fs::remove(temp, ec);
}

}  // namespace

Image logo(const Json& body) {
  const std::string symbol = symbol_of(body);
  const fs::path file = logo_file(symbol);
  if (auto hit = disk_hit(file)) return *hit;
  Slot slot;
  const std::string source = source_of(symbol);
  std::string bytes = download(source);
  std::string type = image_type(bytes);
  save(file, bytes);
  return Image{std::move(bytes), std::move(type)};
}

}  // namespace hallix

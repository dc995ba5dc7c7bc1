// The one road to the exchange's public site: the request, its failure sentences and the
// time-stamped cache.
#include <mutex>

#include "common/time/clock.hpp"
#include "common/net/fetch.hpp"
#include "common/net/http.hpp"
#include "common/json/json_text.hpp"
#include "common/setting.hpp"
#include "common/threads/timed_cache.hpp"
#include "platform/ellswin/client.hpp"
#include "platform/ellswin/ellswin.hpp"

namespace ellswin {

namespace {

// In seconds, applied to connecting and to reading separately.
constexpr double kTimeout = 15.0;
// Far above any reply of the site; only keeps a broken peer from filling memory.
constexpr std::size_t kMaxReply = 64u << 20;

const char* const kUnreachable = "Could not reach NSE's public data. Check the internet.";
const char* const kNotJson = "NSE's public data sent an unreadable reply. It will come again in a little while.";

common::TextSetting& nse_base_setting() {
  static common::TextSetting s{std::string(DEFAULT_NSE_BASE)};
  return s;
}

// The environment is read once, on first use; after that only set_archive_base changes the
// address.
common::TextSetting& archive_base_setting() {
  static common::TextSetting s{common::env_or("OSTREVANE_NSE_ARCHIVE_URL", std::string(DEFAULT_ARCHIVE_BASE))};
  return s;
}

common::TextSetting& bse_archive_base_setting() {
  static common::TextSetting s{common::env_or("OSTREVANE_BSE_ARCHIVE_URL", std::string(DEFAULT_BSE_ARCHIVE_BASE))};
  return s;
}

// One map read or one map write at a time, never a request.
common::TimedCache<std::string, Reply>& cache() {
  static common::TimedCache<std::string, Reply> c;
  return c;
}

}  // namespace

void set_nse_base(std::string base) { nse_base_setting().set(std::move(base)); }

std::string nse_base() { return nse_base_setting().get(); }

void set_archive_base(std::string base) { archive_base_setting().set(std::move(base)); }

std::string archive_base() { return archive_base_setting().get(); }

void set_bse_archive_base(std::string base) { bse_archive_base_setting().set(std::move(base)); }

std::string bse_archive_base() { return bse_archive_base_setting().get(); }

namespace detail {

// An HTTP error status comes back as a normal response for the caller to judge, which lets the
// bhavcopy treat 404 as a day without a file. Failing to get a whole reply throws NseError.
common::http::Response get(const std::string& url) {
  common::http::Request r;
  r.url = url;
  r.headers = {{"User-Agent",
                "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                "Chrome/128.0 Safari/537.36"},
               {"Accept", "application/json, text/plain, */*"},
               {"Referer", "https://www.nseindia.com/"}};
  r.connect_timeout = kTimeout;
  r.read_timeout = kTimeout;
  // The extra byte leaves room for a body of exactly kMaxReply.
  r.max_body = kMaxReply + 1;
  common::http::Response res = common::fetch_or_refuse<NseError>(r, kUnreachable);
  // A cut body is refused here, before anyone tries to parse half a document or unpack half an
  // archive.
  if (res.truncated) throw NseError(kUnreachable);
  return res;
}

// Never returns, so callers need no return statement after it.
[[noreturn]] void refused(long status) {
  throw NseError("NSE's public data is not available right now (HTTP " + std::to_string(status) +
                 "). It will come again in a little while.");
}

// Drops the stored replies only; the base addresses keep their values.
void clear_caches() {
  cache().clear();
  clear_bhav_cache();
  clear_equity_cache();
}

}  // namespace detail

// The age limit belongs to the call, so two callers may judge the same stored reply differently.
// Failures throw before the put and are not remembered, so the next call asks again. The key is
// the path without the base address: after set_nse_base, replies from the former address can still
// be served until they age out or clear_caches runs.
Reply nse_json(const std::string& path, double ttl) {
  if (auto hit = cache().get(path, common::now(), ttl)) return *hit;
  common::http::Response res = detail::get(nse_base() + "/api/" + path);
  if (res.status >= 400) detail::refused(res.status);
  Json parsed;
  // Turns the parser's error into NseError, so a web page sent with status 200 fails in the same
  // way as an unreachable site.
  try {
    parsed = common::parse(res.body);
  } catch (const common::ValueError&) {
    throw NseError(kNotJson);
  }
  // The cache and its callers share one document; it is const, so no caller can change what
  // another one reads.
  Reply reply = std::make_shared<const Json>(std::move(parsed));
  cache().put(path, reply, common::now());
  return reply;
}

}  // namespace ellswin

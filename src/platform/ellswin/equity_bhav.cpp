// The NSE and BSE equity bhavcopies: one CSV per session day in the exchanges' archives
// (NSE's zipped), reduced to each stock's close, previous close, traded value and volume,
// and kept parsed in the cache folder so a published day is downloaded once.
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <unordered_set>
#include <utility>

#include "common/time/clock.hpp"
#include "common/time/dates.hpp"
#include "common/value/json_build.hpp"
#include "common/json/json_text.hpp"
#include "common/numbers/numbers.hpp"
#include "common/threads/timed_cache.hpp"
#include "platform/app_data/app_data.hpp"
#include "platform/ellswin/client.hpp"
#include "platform/ellswin/ellswin.hpp"

namespace ellswin {

namespace {

// A day without a bhavcopy may be published later: asked again after this many seconds.
constexpr double kMissingTtl = 3600.0;

struct Exchange {
  const char* name;    // in the cache file names
  const char* series;  // the series kept, "" for all
  std::string (*url)(const std::string& compact_day);
};

std::string nse_url(const std::string& compact) {
  return archive_base() + "/content/cm/BhavCopy_NSE_CM_0_0_0_" + compact + "_F_0000.csv.zip";
}

std::string bse_url(const std::string& compact) {
  return bse_archive_base() + "/download/BhavCopy/Equity/BhavCopy_BSE_CM_0_0_0_" + compact + "_F_0000.CSV";
}

const Exchange kNse{"nse", "EQ", nse_url};
const Exchange kBse{"bse", "", bse_url};

// Exchange and day -> the time a missing bhavcopy was last asked for.
common::TimedCache<std::string, bool>& missing() {
  static common::TimedCache<std::string, bool> c;
  return c;
}

std::filesystem::path day_file(const Exchange& ex, const std::string& day) {
  return _cache_path(std::string("bhav_") + ex.name + "_cm_" + day + ".json");
}

// The kept BhavDay, or null when there is none or it cannot be read (it is then fetched anew).
Json read_kept(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return nullptr;
  std::ostringstream text;
  text << in.rdbuf();
  try {
    Json day = common::parse(text.str());
    return day.is_object() && day.contains("stocks") ? day : Json(nullptr);
  } catch (const common::ValueError&) {
    return nullptr;
  }
}

// Written under a name of its own and renamed, so a reader never sees half a file; a
// failed write only costs a download next time.
void keep(const std::filesystem::path& file, const Json& day) {
  static std::atomic<unsigned> serial{0};
  std::filesystem::path part = file;
  part += ".part" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << common::dump(day, common::compact_text());
    if (!out.flush()) {
      std::error_code ec;
      std::filesystem::remove(part, ec);
      return;
    }
  }
  std::error_code ec;
  std::filesystem::rename(part, file, ec);
  if (ec) std::filesystem::remove(part, ec);
}

// The CSV of the day, or nullopt when the exchange has none (404).
std::optional<std::string> download(const Exchange& ex, const std::string& day) {
  std::string compact;
  for (char c : day) {
    if (c != '-') compact += c;
  }
  common::http::Response res = detail::get(ex.url(compact));
  if (res.status == 404) return std::nullopt;
  if (res.status >= 400) detail::refused(res.status);
  if (res.body.rfind("PK", 0) == 0) {
    return detail::first_entry(res.body, "The equity bhavcopy came as a damaged archive. It will come again in a little while.");
  }
  return std::move(res.body);
}

Json equity_bhav(const Exchange& ex, const std::string& day) {
  if (!common::parse_iso_day(day)) throw common::ValueError("'" + day + "' is not a day (YYYY-MM-DD).");
  const std::string key = std::string(ex.name) + "|" + day;
  const double now = common::now();
  if (missing().get(key, now, kMissingTtl)) return nullptr;
  const std::filesystem::path file = day_file(ex, day);
  if (Json kept = read_kept(file); !kept.is_null()) return kept;
  std::optional<std::string> csv = download(ex, day);
  if (!csv) {
    missing().put(key, true, now);
    return nullptr;
  }
  Json parsed = detail::equity_rows(*csv, ex.series);
  keep(file, parsed);
  return parsed;
}


}  // namespace

namespace detail {

void clear_equity_cache() { missing().clear(); }

Json equity_rows(std::string_view csv, std::string_view series) {
  std::map<std::string, std::size_t, std::less<>> col;
  Json stocks = Json::object();
  std::unordered_set<std::string> seen;
  std::int64_t adv = 0, dec = 0, unch = 0;
  for (bool header = true; !csv.empty();) {
    const std::size_t nl = csv.find('\n');
    const std::vector<std::string_view> cells = cells_of(csv.substr(0, nl));
    csv = nl == std::string_view::npos ? std::string_view{} : csv.substr(nl + 1);
    if (header) {
      for (std::size_t i = 0; i < cells.size(); ++i) col[std::string(cells[i])] = i;
      header = false;
      if (!col.count("TckrSymb") || !col.count("ClsPric") || !col.count("PrvsClsgPric")) {
        throw NseError("The equity bhavcopy came in a form that cannot be read. It will come again in a little while.");
      }
      continue;
    }
    auto cell = [&](std::string_view name) -> std::string_view {
      auto it = col.find(name);
      return (it != col.end() && it->second < cells.size()) ? cells[it->second] : std::string_view{};
    };
    if (col.count("FinInstrmTp") && cell("FinInstrmTp") != "STK") continue;
    if (!series.empty() && cell("SctySrs") != series) continue;
    std::string symbol(cell("TckrSymb"));
    if (symbol.empty() || !seen.insert(symbol).second) continue;
    const auto close = common::parse_decimal(cell("ClsPric"));
    const auto prev = common::parse_decimal(cell("PrvsClsgPric"));
    if (close && prev && *prev > 0) {
      adv += *close > *prev;
      dec += *close < *prev;
      unch += *close == *prev;
    }
    common::append_new(stocks, std::move(symbol),
               Json::array({common::or_null(close), common::or_null(prev), common::or_null(common::parse_decimal(cell("TtlTrfVal"))),
                            common::or_null(common::parse_integer(cell("TtlTradgVol")))}));
  }
  return {{"stocks", std::move(stocks)}, {"adv", adv}, {"dec", dec}, {"unch", unch}};
}

}  // namespace detail

Json cm_bhav(const std::string& day) { return equity_bhav(kNse, day); }

Json bse_bhav(const std::string& day) { return equity_bhav(kBse, day); }

Json _safe(const BhavReader& fetch, const std::string& day) {
  try {
    Json got = fetch(day);
    return common::is_empty(got) ? Json(nullptr) : got;
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::filesystem::path _cache_path(const std::string& name) {
  const std::filesystem::path dir = app_data::app_data_dir(app_data::Scope::kLocal) / "cache";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw common::ValueError("Could not make the cache folder " + dir.string() + ": " + ec.message() + ".");
  return dir / name;
}

}  // namespace ellswin

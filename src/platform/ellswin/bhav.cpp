// The F&O bhavcopy: one zipped CSV per session day in the exchange's archives, reduced to
// each underlying's nearest future (its expiry, lot and close).
#include <zip.h>

#include <map>
#include <utility>
#include <vector>

#include "common/time/clock.hpp"
#include "common/time/dates.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/threads/timed_cache.hpp"
#include "platform/ellswin/client.hpp"
#include "platform/ellswin/ellswin.hpp"

namespace ellswin {

namespace {

// A day's bhavcopy never changes once published; a missing one is asked again later.
constexpr double kMissingTtl = 3600.0;
// Limit on the unpacked size an archive declares, checked before memory is set aside for it.
constexpr zip_uint64_t kMaxCsv = 256u << 20;

// Rows by day; null rows: no bhavcopy for that day.
common::TimedCache<std::string, Json>& cache() {
  static common::TimedCache<std::string, Json> c;
  return c;
}

// Returns null when the day has no file and throws on other failures, so fo_bhav stores the first
// and never the second. The day is checked before it becomes part of an address.
Json fetch_day(const std::string& day) {
  auto n = common::parse_iso_day(day);
  if (!n) throw common::ValueError("'" + day + "' is not a day (YYYY-MM-DD).");
  // The file name carries the day without dashes: 2025-01-06 becomes 20250106.
  std::string compact;
  for (char c : day) {
    if (c != '-') compact += c;
  }
  auto res = detail::get(archive_base() + "/content/fo/BhavCopy_NSE_FO_0_0_0_" + compact + "_F_0000.csv.zip");
  if (res.status == 404) return nullptr;
  if (res.status >= 400) detail::refused(res.status);
  return detail::bhav_rows(detail::first_entry(
      res.body, "NSE's F&O bhavcopy came as a damaged archive. It will come again in a little while."));
}

}  // namespace

namespace detail {

void clear_bhav_cache() { cache().clear(); }

// The cells are views into the caller's text, so they must not outlive it.
std::vector<std::string_view> cells_of(std::string_view line) {
  std::vector<std::string_view> out = common::split(line, ',');
  for (std::string_view& cell : out) cell = common::strip(cell);
  return out;
}

std::string first_entry(const std::string& blob, const std::string& damaged) {
  // The archive reads straight from blob without copying or owning it, so blob has to stay alive
  // until the archive is closed.
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(blob.data(), blob.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  zip_error_fini(&error);
  if (!archive) {
    // After a failed open the source is still ours to free; after a successful one it belongs to
    // the archive, and zip_discard releases it.
    if (source) zip_source_free(source);
    throw NseError(damaged);
  }
  std::string text;
  zip_stat_t st;
  zip_file_t* file = nullptr;
  // The order matters: the size must be known and within the limit before text is resized to it,
  // and the entry is opened last, so a refusal leaves no open file behind.
  if (zip_get_num_entries(archive, 0) > 0 && zip_stat_index(archive, 0, 0, &st) == 0 &&
      (st.valid & ZIP_STAT_SIZE) && st.size <= kMaxCsv && (file = zip_fopen_index(archive, 0, 0))) {
    text.resize(st.size);
    zip_int64_t n = zip_fread(file, text.data(), st.size);
    zip_fclose(file);
    // A short or failed read empties the text, which sends it down the same error path as an
    // archive with no entry.
    if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) text.clear();
  }
  zip_discard(archive);
  if (text.empty()) throw NseError(damaged);
  return text;
}

Json bhav_rows(std::string_view csv) {
  std::map<std::string, std::size_t> col;
  Json out = Json::object();
  bool header = true;
  while (!csv.empty()) {
    std::size_t nl = csv.find('\n');
    std::string_view line = csv.substr(0, nl);
    csv = nl == std::string_view::npos ? std::string_view{} : csv.substr(nl + 1);
    std::vector<std::string_view> cells = detail::cells_of(line);
    // Columns are found by their header names, so their order may change. Without one of the four
    // required names the result is an empty object; a missing ClsPric only leaves the close null.
    if (header) {
      for (std::size_t i = 0; i < cells.size(); ++i) col[std::string(cells[i])] = i;
      header = false;
      if (!col.count("TckrSymb") || !col.count("FinInstrmTp") || !col.count("XpryDt") || !col.count("NewBrdLotQty"))
        return out;
      continue;
    }
    auto cell = [&](const char* name) -> std::string_view {
      auto it = col.find(name);
      // A row shorter than the header gives an empty cell instead of reading past its end.
      return (it != col.end() && it->second < cells.size()) ? cells[it->second] : std::string_view{};
    };
    const std::string_view kind = cell("FinInstrmTp");
    if (kind != "STF" && kind != "IDF") continue;
    const std::string symbol(cell("TckrSymb"));
    const std::string expiry(cell("XpryDt"));
    auto lot = common::parse_integer(cell("NewBrdLotQty"));
    if (symbol.empty() || !lot) continue;
    const Json& known = common::get(common::get(out, symbol), "near");
    // Expiries are compared as text, which follows the calendar for days written YYYY-MM-DD. On
    // equal expiries the first row stays.
    if (!known.is_null() && known["expiry"].get<std::string>() <= expiry) continue;
    auto close = common::parse_decimal(cell("ClsPric"));
    out[symbol] = {{"near", {{"expiry", expiry}, {"lot", *lot}, {"close", common::or_null(close)}}}};
  }
  return out;
}

}  // namespace detail

Json fo_bhav(const std::string& day) {
  const double now = common::now();
  // Stored rows are used whatever their age, while a stored null counts for an hour only, after
  // which the day is asked for again.
  if (auto entry = cache().find(day); entry && (!entry->value.is_null() || now - entry->stamp < kMissingTtl)) {
    return std::move(entry->value);
  }
  Json rows = fetch_day(day);
  // Stamped with a fresh time, so the hour for a missing day runs from the reply and not from the
  // start of the request.
  cache().put(day, rows, common::now());
  return rows;
}

}  // namespace ellswin

// The forward update: inline on each request, the store is brought up to the newest trade.
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "order_flow/pellum/pellum.hpp"

namespace pellum {

namespace {

// In milliseconds, like trade times, while the spacing below is in seconds, like `now()`.
constexpr double kStaleMs = 120000.0;
constexpr double kForwardSpacing = 4.0;
constexpr std::size_t kErrorChars = 160;

// A bad row throws with its index instead of being skipped, so one unreadable id makes
// `rows_above` reject the page.
std::int64_t id_of(const common::Json& row, std::size_t i) {
  const common::Json& a = row.is_object() ? common::get(row, "a") : common::null_json();
  const std::optional<std::int64_t> id = common::py_int(a);
  if (!id) throw common::ValueError("Trade row " + std::to_string(i) + " has no whole \"a\".");
  return *id;
}

// The rows whose id lies above `newest`, in their order.
common::Json rows_above(const common::Json& rows, std::int64_t newest) {
  common::Json out = common::Json::array();
  if (!rows.is_array()) throw common::ValueError("A trade page must be a list of rows.");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (id_of(rows[i], i) > newest) out.push_back(rows[i]);
  }
  return out;
}

}  // namespace

// Reads the newest id again under the lock, because another update may have appended while this
// page was being fetched. If the store has reached 15 meanwhile, a page of 11..20 adds only
// 16..20. Returns the new newest id, or nothing when no row was added.
std::optional<std::int64_t> TradeStore::append_newer(const common::Json& rows) {
  std::lock_guard guard(lock);
  const std::optional<std::int64_t> newest =
      chunks.empty() ? std::nullopt : std::optional<std::int64_t>(chunks.back().id.back());
  const common::Json kept = newest ? rows_above(rows, *newest) : rows;
  if (kept.empty()) return std::nullopt;
  chunks.push_back(_chunk(kept));
  merged.reset();
  return chunks.back().id.back();
}

void TradeStore::update() {
  if (now() < cooldown.load()) return;
  try {
    update_steps();
  } catch (const HttpError& e) {
    _backoff(e);
  } catch (const std::exception& e) {
    error.set(common::utf8_prefix(e.what(), kErrorChars));
  }
}

void TradeStore::update_steps() {
  std::optional<std::int64_t> newest;
  {
    std::lock_guard guard(lock);
    if (!chunks.empty()) newest = chunks.back().id.back();
  }
  if (!newest) {
    const common::Json page = fetch(pair, kind, common::Json::object());
    if (page.is_array() && !page.empty()) {
      std::lock_guard guard(lock);
      // Another update may have filled the store meanwhile; the page then only adds what is newer.
      if (chunks.empty()) {
        chunks = {_chunk(page)};
        merged.reset();
      }
    }
    return;
  }
  bool stale = false;
  {
    std::lock_guard guard(lock);
    stale = now() * 1000.0 - static_cast<double>(chunks.back().t.back()) > kStaleMs;
  }
  // Jumping to the newest page may leave a hole below it. If that page brings nothing newer, the
  // update carries on to the forward pages.
  if (stale) {
    const common::Json page = fetch(pair, kind, common::Json::object());
    if (!rows_above(page, *newest).empty() && append_newer(page)) {
      dirty = true;
      _wake();
      return;
    }
  }
  if (filling.load() && now() - forward_at.load() < kForwardSpacing) return;
  // Stamped before the fetches, so a pass that throws also counts towards the spacing.
  forward_at = now();
  for (int page_no = 0; page_no < FORWARD_PAGES; ++page_no) {
    const common::Json page = fetch(pair, kind, {{"fromId", *newest + 1}});
    const common::Json kept = rows_above(page, *newest);
    if (kept.empty()) break;
    // No value here means another update stored these rows first, so this pass stops.
    const std::optional<std::int64_t> last = append_newer(kept);
    if (!last) break;
    dirty = true;
    newest = last;
    // A page with fewer than PAGE new rows has reached the newest trade.
    if (kept.size() < static_cast<std::size_t>(PAGE)) break;
  }
  _trim();
  // Reached only by a forward pass that did not throw; the first load and the jump return earlier
  // and leave the old error text.
  error.set("");
  save();
}

}  // namespace pellum

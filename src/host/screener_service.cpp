// The host's one Screener and the entries served on it.
#include <memory>
#include <mutex>

#include "chart_engines/blevantor/blevantor.hpp"
#include "common/entries/entry_args.hpp"
#include "common/errors.hpp"
#include "host/screener_service.hpp"

namespace host {

namespace {

using common::Json;

// Built on the first call that needs it; stopped by the host's exit hook, destroyed (and
// its pools joined) with the process's statics at the latest.
struct Service {
  // Guards the pointer below, not the calls made on the Screener.
  std::mutex mutex;
  std::unique_ptr<screener::Screener> screener;
};

Service& service() {
  static Service s;
  return s;
}

// The reference outlives the lock, so the Screener must not be dropped while a caller still uses
// it. stop_screener leaves the object in place for that reason; only the test reset removes it.
screener::Screener& the_screener() {
  Service& s = service();
  std::lock_guard guard(s.mutex);
  if (!s.screener) s.screener = std::make_unique<screener::Screener>(fetch_candles);
  return *s.screener;
}

// Does not build a Screener just to stop it. The mutex is held throughout, so a call to
// the_screener waits until the stop has returned.
void stop_screener() {
  Service& s = service();
  std::lock_guard guard(s.mutex);
  if (s.screener) s.screener->stop();
}

// Null counts as an empty record; any other value that is not an object throws the given sentence.
Json record_arg(const Json& args, std::size_t i, const char* sentence) {
  const Json& v = common::arg(args, i);
  if (v.is_null()) return Json::object();
  if (!v.is_object()) throw common::ValueError(sentence);
  return v;
}

// The scan's candles come from the same Screener as the snapshots, so both share one cache. The
// JSON spec is turned back into a SymbolSpec first, and the candles and error text are moved out
// of the local result.
blevantor::NeedFn need_fn() {
  return [](const Json& spec, const std::string& interval, int bars, const Json& conn) {
    screener::Need got = the_screener()._need(screener::detail::spec_from_json(spec), interval, bars, conn);
    return std::pair<blevantor::CachedCandles, std::string>{std::move(got.candles), std::move(got.error)};
  };
}

blevantor::UniverseFn universe_fn() {
  return [](const std::string& segment, const std::string& watchlist) {
    const screener::Universe u = screener::universe(segment, watchlist);
    return std::pair<Json, Json>{screener::specs_json(u.specs), screener::spec_json(u.benchmark)};
  };
}

}  // namespace

void register_screener_service(common::Registry& r) {
  r.on_exit(stop_screener);
  r.add("screener.snapshot", [](const Json& args) {
    const Json cfg = record_arg(args, 0, "The settings must be a record.");
    const Json connections = record_arg(args, 1, "The connections must be a record.");
    return the_screener().snapshot(cfg, connections);
  });
  r.add("screener.ttl", [](const Json& args) {
    const std::string interval = common::text_arg(args, 0, "interval");
    const Json& error = common::arg(args, 1);
    if (!error.is_boolean()) throw common::ValueError("The argument \"error\" must be true or false.");
    // ttl is static, so asking for it builds no Screener.
    return screener::Screener::ttl(interval, error.get<bool>());
  });
  r.add("blevantor.scan", [](const Json& args) {
    return blevantor::scan(common::arg(args, 0), need_fn(), universe_fn(), screener::MARKETS,
                           [](const Json& v) { return screener::scan_interval(v); });
  });
}

void detail::reset_screener_for_tests() {
  // Declared outside the block so that stopping and destroying happen after the mutex is released;
  // threads being joined can then still take it.
  std::unique_ptr<screener::Screener> dropped;
  {
    Service& s = service();
    std::lock_guard guard(s.mutex);
    dropped = std::move(s.screener);
  }
  // Its pools are stopped, then joined as it is destroyed.
  if (dropped) dropped->stop();
}

}  // namespace host

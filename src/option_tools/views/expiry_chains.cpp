// The chains of the shown expiry and the next ones at the shown minute, each read from the
// same place as the shown chain; the broker is asked at most once every 3.1 s.
#include <algorithm>
#include <mutex>

#include "common/time/clock.hpp"
#include "common/errors.hpp"
#include "option_data/quendal.hpp"
#include "option_tools/views/view_tools.hpp"

namespace tolvex {

namespace {

// Just over the broker's one option-chain call every 3 s.
constexpr double BROKER_SPACING = 3.1;

std::vector<std::string> expiry_list(const ToolContext& ctx, const ChainSnapshot& first) {
  if (first.expiries && !first.expiries->empty()) return *first.expiries;
  if (!ctx.expiries.empty()) return ctx.expiries;
  return {first.expiry};
}

// The expiries from the shown one on, cut to `count` as a list slice would cut them.
std::vector<std::string> kept(std::vector<std::string> list, const std::string& shown,
                              std::optional<std::int64_t> count) {
  std::erase_if(list, [&](const std::string& e) { return e < shown; });
  if (!count) return list;
  const auto n = static_cast<std::int64_t>(list.size());
  const std::int64_t end = *count >= 0 ? std::min(*count, n) : std::max<std::int64_t>(0, n + *count);
  list.resize(static_cast<std::size_t>(end));
  return list;
}

// Waits until the broker's spacing since the process's last chain call has passed.
void space_broker_call() {
  const double due = data().last_broker_chain_call() + BROKER_SPACING;
  const double wait = due - common::now();
  if (wait > 0.0) common::sleep_for(wait);
}

// One further-expiry broker read at a time across the process: two pages that measured the
// spacing from the same last call would otherwise wake together and call at once.
std::mutex& broker_turn() {
  static std::mutex m;
  return m;
}

SnapshotPtr broker_read(const ToolContext& ctx, const std::string& e) {
  const DataLayer& d = data();
  if (d.live_cached(ctx.symbol, e)) return d.live_chain(ctx.symbol, e);
  std::lock_guard turn(broker_turn());
  // Another page may have read this expiry while this one waited for its turn.
  if (!d.live_cached(ctx.symbol, e)) space_broker_call();
  return d.live_chain(ctx.symbol, e);
}

}  // namespace

SnapshotPtr _expiry_chain(const ToolContext& ctx, const ChainSnapshot& first, const std::string& e) {
  const DataLayer& d = data();
  if (ctx.source == "mock") return d.mock_chain(ctx.symbol, e, first.ts);
  if (ctx.mode == "live" && first.source == "NSE") return d.nse_live_chain(ctx.symbol, e);
  if (ctx.mode == "live") return broker_read(ctx, e);
  const Series day = d.store_day(ctx.symbol, e, ctx.day);
  if (day.empty()) return nullptr;
  return quendal::_pick(&day, first.ts);
}

Series _expiry_chains(ToolContext& ctx, const SnapshotPtr& first, std::optional<std::int64_t> count) {
  Series out;
  for (const std::string& e : kept(expiry_list(ctx, *first), first->expiry, count)) {
    if (e == first->expiry) {
      out.push_back(first);
      continue;
    }
    try {
      if (SnapshotPtr chain = _expiry_chain(ctx, *first, e)) out.push_back(std::move(chain));
    } catch (const common::DataError&) {
    } catch (const common::BrokerError&) {
    }
  }
  return out;
}

}  // namespace tolvex

#include "option_data/recorder/maybe_record.hpp"

#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "common/numbers/numbers.hpp"
#include "common/numbers/tolerant.hpp"
#include "option_data/snapshot/aggregate.hpp"
#include "option_data/store/calendar.hpp"
#include "option_data/snapshot/enrich.hpp"
#include "option_data/recorder/live_hooks.hpp"
#include "option_data/recorder/outside_calls.hpp"
#include "option_data/recorder/record_schedule.hpp"
#include "option_data/store/settings.hpp"
#include "platform/dunmere/dunmere.hpp"

namespace quendal {

namespace {

struct Recorded {
  std::int64_t minute;
  bool exact;
  bool operator==(const Recorded&) const = default;
};
using ChainKey = std::pair<std::string, std::string>;

struct Memory {
  std::mutex lock;
  std::map<ChainKey, Recorded> recorded;
};

Memory& RECORDED() {
  static Memory m;
  return m;
}

bool has_volume(const ChainSnapshot& snap) {
  if (!snap.agg) return false;
  auto counts = [](const std::optional<double>& v) { return total_value(v).value_or(0.0) != 0.0; };
  return counts(snap.agg->ceVol) || counts(snap.agg->peVol);
}

// Claims the minute for the chain; nullopt-pair when the reading is to be skipped. The
// claim returns the entry it replaced so a failed write can give the minute back.
std::optional<std::optional<Recorded>> claim(const ChainSnapshot& snap, std::int64_t minute, bool exact) {
  Memory& m = RECORDED();
  std::lock_guard guard(m.lock);
  const ChainKey key{snap.symbol, snap.expiry};
  auto it = m.recorded.find(key);
  std::optional<Recorded> before;
  if (it != m.recorded.end()) {
    before = it->second;
    if (before->minute > minute) return std::nullopt;
    if (before->minute == minute && (before->exact || !exact)) return std::nullopt;
  }
  if (!has_volume(snap)) return std::nullopt;
  m.recorded[key] = {minute, exact};
  return before;
}

// Puts the earlier entry back unless another reading has claimed the chain since.
void give_back(const ChainSnapshot& snap, Recorded mine, std::optional<Recorded> before) {
  Memory& m = RECORDED();
  std::lock_guard guard(m.lock);
  auto it = m.recorded.find({snap.symbol, snap.expiry});
  if (it == m.recorded.end() || !(it->second == mine)) return;
  if (before) {
    it->second = *before;
  } else {
    m.recorded.erase(it);
  }
}

// The stored row: the band around the ATM strike, its time kept inside its minute.
ChainSnapshot stored_row(const SnapshotPtr& snap, std::int64_t minute) {
  ChainSnapshot row = *trim(snap, STORE_BAND);
  const std::int64_t own = *minute_of(snap->ts);
  row.ts = own != minute ? static_cast<double>(minute + 59) : static_cast<double>(*common::to_int64(snap->ts));
  return row;
}

}  // namespace

bool maybe_record(const SnapshotPtr& snap, bool exact) {
  if (!snap || snap->mock) return false;
  if (!common::truthy(common::get(load_config(), "record"))) return false;
  const std::optional<std::int64_t> minute = exact ? minute_of(snap->ts) : record_slot(snap->ts);
  if (!minute) return false;
  if (!dunmere::market_open(static_cast<double>(*minute))) return false;
  auto claimed = claim(*snap, *minute, exact);
  if (!claimed) return false;
  Store& store = target_store();
  const ChainSnapshot row = [&] {
    try {
      ChainSnapshot r = stored_row(snap, *minute);
      store.put(r, IfStored::kReplace);
      return r;
    } catch (...) {
      // Nothing was stored, so a later reading of this minute may still store it.
      give_back(*snap, {*minute, exact}, *claimed);
      throw;
    }
  }();
  const Agg agg = snap->agg.value_or(Agg{});
  store.put_daily(snap->symbol, ist_day(row.ts), atm_iv(*snap), snap->spot, total_value(agg.pcr),
                  total_value(agg.maxPain));
  return true;
}

void forget_recorded() {
  Memory& m = RECORDED();
  std::lock_guard guard(m.lock);
  m.recorded.clear();
}

}  // namespace quendal

// The entry signals of one genome over a candle data set: long and short flags on every
// closed bar with the stop distance, after the filters, the side, the session entry rules
// and the warm-up cut; and the masks of one filter gene.
#pragma once

#include <vector>

#include "common/value/json.hpp"
#include "evolution/data/data.hpp"

namespace marnix {

struct EntrySignals {
  Mask L;                    // a long entry fires on the closed bar
  Mask S;                    // a short entry fires
  std::vector<double> dist;  // the stop distance in price units, on every bar
};

// Whether the session entry rules apply (the trade plan and the look-ahead audit want
// the flags without them).
enum class EntryRules { kSessions, kRaw };

// The signals of genome `g` ("trigger", "filters", "side", "stop") on `d`; `box` is the
// run's renko brick. ValueError for a missing gene or key, or a period or box out of range.
EntrySignals signals(const Data& d, const common::Json& g, double box, EntryRules rules = EntryRules::kSessions);

struct FilterMasks {
  Mask long_ok;
  Mask short_ok;
};

// The long and short masks of one filter gene; an unknown type passes every bar.
FilterMasks _filter(const Data& d, const common::Json& f, double box);

}  // namespace marnix

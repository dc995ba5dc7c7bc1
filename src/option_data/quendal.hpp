// The option-chain data layer as its callers (the tool pages, the engines, the host) use it:
// the ChainSnapshot and its completion steps, the minute store and its settings, the IST
// calendar, the MOCK market, the live sources and routing, the recorder and the history jobs.
// The recorder's wiring (outside calls, live hooks, the minute memory), the stored body's
// packing and the exchange's raw chain readers are the layer's own: include their headers
// where they are needed. Test seams sit in `quendal::detail`.
#pragma once

#include "common/errors.hpp"

// The snapshot and what completes it.
#include "option_data/snapshot/aggregate.hpp"
#include "option_data/snapshot/constants.hpp"
#include "option_data/snapshot/enrich.hpp"
#include "option_data/snapshot/snapshot.hpp"

// Storage, settings and the calendar.
#include "option_data/store/calendar.hpp"
#include "option_data/store/settings.hpp"
#include "option_data/store/store.hpp"

// Where a chain comes from.
#include "option_data/mock/mock_market.hpp"
#include "option_data/sources/broker_chain.hpp"
#include "option_data/sources/broker_live.hpp"
#include "option_data/sources/broker_session.hpp"
#include "option_data/sources/closes.hpp"
#include "option_data/sources/market_context.hpp"
#include "option_data/sources/nse_context.hpp"
#include "option_data/sources/nse_live.hpp"
#include "option_data/sources/routing.hpp"

// The recorder and the history jobs.
#include "option_data/history/backfill.hpp"
#include "option_data/history/fill_day.hpp"
#include "option_data/history/job_record.hpp"
#include "option_data/history/morning.hpp"
#include "option_data/recorder/recorder.hpp"

namespace quendal {

// The data layer's error: a finished sentence, or "NO_DATA" for nothing recorded.
using DataError = common::DataError;

}  // namespace quendal

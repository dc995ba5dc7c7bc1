// The option-chain data layer: the ChainSnapshot, its builders and completion steps, the
// stored body, the SQLite minute store, the IST calendar, the settings and the singletons.
#pragma once

#include "common/errors.hpp"
#include "option_data/aggregate.hpp"
#include "option_data/broker_chain.hpp"
#include "option_data/calendar.hpp"
#include "option_data/constants.hpp"
#include "option_data/enrich.hpp"
#include "option_data/mock_market.hpp"
#include "option_data/pack.hpp"
#include "option_data/recorder.hpp"
#include "option_data/settings.hpp"
#include "option_data/snapshot.hpp"
#include "option_data/store.hpp"
#include "option_data/backfill.hpp"
#include "option_data/fill_day.hpp"
#include "option_data/history_snaps.hpp"
#include "option_data/job_record.hpp"
#include "option_data/maybe_record.hpp"
#include "option_data/minute_chart.hpp"
#include "option_data/missing_spans.hpp"
#include "option_data/morning.hpp"
#include "option_data/outside_calls.hpp"
#include "option_data/record_schedule.hpp"
#include "option_data/broker_live.hpp"
#include "option_data/broker_session.hpp"
#include "option_data/closes.hpp"
#include "option_data/live_hooks.hpp"
#include "option_data/market_context.hpp"
#include "option_data/nse_chain.hpp"
#include "option_data/nse_context.hpp"
#include "option_data/nse_expiries.hpp"
#include "option_data/nse_live.hpp"
#include "option_data/routing.hpp"

namespace quendal {

// The data layer's error: a finished sentence, or "NO_DATA" for nothing recorded.
using DataError = common::DataError;

}  // namespace quendal

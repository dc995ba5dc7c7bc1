// The option-chain data layer: the ChainSnapshot, its builders and completion steps, the
// stored body, the SQLite minute store, the IST calendar, the settings and the singletons.
#pragma once

#include "common/errors.hpp"
#include "option_data/snapshot/aggregate.hpp"
#include "option_data/sources/broker_chain.hpp"
#include "option_data/store/calendar.hpp"
#include "option_data/snapshot/constants.hpp"
#include "option_data/snapshot/enrich.hpp"
#include "option_data/mock/mock_market.hpp"
#include "option_data/snapshot/pack.hpp"
#include "option_data/recorder/recorder.hpp"
#include "option_data/store/settings.hpp"
#include "option_data/snapshot/snapshot.hpp"
#include "option_data/store/store.hpp"
#include "option_data/history/backfill.hpp"
#include "option_data/history/fill_day.hpp"
#include "option_data/history/history_snaps.hpp"
#include "option_data/history/job_record.hpp"
#include "option_data/recorder/maybe_record.hpp"
#include "option_data/sources/minute_chart.hpp"
#include "option_data/history/missing_spans.hpp"
#include "option_data/history/morning.hpp"
#include "option_data/recorder/outside_calls.hpp"
#include "option_data/recorder/record_schedule.hpp"
#include "option_data/sources/broker_live.hpp"
#include "option_data/sources/broker_session.hpp"
#include "option_data/sources/closes.hpp"
#include "option_data/recorder/live_hooks.hpp"
#include "option_data/sources/market_context.hpp"
#include "option_data/sources/nse_chain.hpp"
#include "option_data/sources/nse_context.hpp"
#include "option_data/sources/nse_expiries.hpp"
#include "option_data/sources/nse_live.hpp"
#include "option_data/sources/routing.hpp"

namespace quendal {

// The data layer's error: a finished sentence, or "NO_DATA" for nothing recorded.
using DataError = common::DataError;

}  // namespace quendal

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

namespace quendal {

// The data layer's error: a finished sentence, or "NO_DATA" for nothing recorded.
using DataError = common::DataError;

}  // namespace quendal

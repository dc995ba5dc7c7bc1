// The broker Dhan as the data layer sees it: its instrument master (waited for, or only
// when ready), an underlying's own identification, and whether its session is connected.
#pragma once

#include <string>

#include "common/value/json.hpp"
#include "platform/brokers/session.hpp"

namespace quendal {

// The InstrumentMaster: underlying -> {lot, exchange, segment, instrument, expiries, futures}.
// Waits while the broker parses its master.
common::Json instrument_master();

// The InstrumentMaster once parsed, else null at once (the broker keeps loading it).
common::Json master_if_ready();

// (segment, security id as text, "INDEX" / "EQUITY" / the future's kind) of an underlying;
// DataError "<symbol> not found on Dhan." when the broker does not know it.
brokers::Instrument underlying_instrument(const std::string& symbol);

// Whether the Dhan session is connected; any failure reads as not connected.
bool dhan_connected();

common::Json instrument_json(const brokers::Instrument& i);

}  // namespace quendal

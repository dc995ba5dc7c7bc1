// The broker Dhan's one-minute chart of one instrument, with its rate limit waited out.
#pragma once

#include <stop_token>

#include "common/value/json.hpp"
#include "platform/brokers/session.hpp"

namespace quendal {

// Posts `body` to BASE + "/charts/intraday" and returns the reply record (an empty record
// for a reply that is not one). A rate-limit refusal is sent again after 2 s, then 4 s (three
// sends in all); an ended login becomes DataError; other refusals pass unchanged.
common::Json _dhan_intraday(const brokers::Adapter& adapter, const common::Json& body,
                            std::stop_token stop = {});

}  // namespace quendal

// The two service calls that change state, as run answers them.
#pragma once

#include "common/value/json.hpp"

namespace tolvex::detail {

// {"config": the settings after applying the body's params}.
common::Json config_call(const common::Json& body);

// {"job": the backfill record of the body's day}; Dhan only.
common::Json backfill_call(const common::Json& body);

}  // namespace tolvex::detail

// Reading the loosely shaped replies behind the header strip's context.
#pragma once

#include <optional>
#include <string>

#include "common/errors.hpp"
#include "common/value/json.hpp"

namespace quendal::detail {

// A member of a record; missing counts as empty, a value that is no record is a failure.
inline const common::Json& member(const common::Json& record, const std::string& key) {
  if (record.is_null()) return common::null_json();
  if (!record.is_object()) throw common::ValueError("not a record");
  return common::get(record, key);
}

}  // namespace quendal::detail

#include "option_engines/vimmer/detail.hpp"

#include <cmath>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/numbers.hpp"

namespace vimmer::detail {

void require(const quendal::ChainSnapshot& snap, quendal::Key k) {
  if (!snap.has(k))
    throw common::ValueError(fmt::format("The chain snapshot has no \"{}\".", quendal::key_name(k)));
}

std::int64_t whole_ts(const quendal::ChainSnapshot& snap) {
  require(snap, quendal::Key::ts);
  const auto t = common::to_int64(snap.ts);
  if (!t) throw common::ValueError("The chain snapshot's ts must be a finite number.");
  return *t;
}

common::Json stored(double v, bool whole) {
  if (quendal::is_null(v)) return nullptr;
  if (whole && std::isfinite(v) && v == std::trunc(v)) {
    if (auto i = common::to_int64(v)) return *i;
  }
  return v;
}

}  // namespace vimmer::detail

// One expiry's chain on the session's clock marks, read at the shown minute's band.
#include "option_tools/views/view_tools.hpp"

namespace tolvex {

DayRows _day_rows(ToolContext& ctx, const Json& params, std::int64_t strikes_default) {
  auto [shown, series] = load(ctx, true);
  DayRows out;
  out.shown = shown;
  if (series.empty()) {
    out.rows = {shown};
  } else {
    const std::int64_t interval = views_detail::count_knob(params, "interval", 5, 1, 30);
    out.rows = resample_marks(series, static_cast<double>(interval));
  }
  const std::int64_t n = views_detail::count_knob(params, "strikes", strikes_default, 4, 30);
  for (std::size_t i : band(*shown, n)) out.strikes.push_back(shown->strikes[i]);
  return out;
}

}  // namespace tolvex

/*
 * Turns sessions of per-stock records into dense matrices and answers rolling-window questions on
 * them. read_sessions gives each symbol a row and each session a column, and members_of maps group
 * names to those rows. PrefixWindows gives counts and sums of closes over a window, and
 * sliding_extremes the highest and lowest close. All of them treat a NaN close as missing and skip
 * it.
 */
#include "breadth/matrices.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"

namespace fendrel::detail {

namespace {

// NaN compares false even with itself, so a missing value has to be tested with std::isnan, not
// with ==.
constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

struct Cell {
  std::uint32_t id;  // order of first sight, until the rows are known
  // close and prev may be NaN; value may not, because value_of turns a missing one into 0.
  double close, prev, value;
};

// Does not return, so callers may go on to use the value they have just checked.
[[noreturn]] void bad_session(const std::string& day, const std::string& what) {
  throw common::ValueError("The bhavcopy of session " + day + " " + what + ".");
}

// A close or previous close: null, or a number that is not finite, is missing.
double level_of(const Json& item, const std::string& day, const std::string& symbol) {
  if (item.is_null()) return kMissing;
  const auto v = common::number_of(item);
  if (!v) bad_session(day, "lists " + symbol + " with an item that is not a number");
  return std::isfinite(*v) ? *v : kMissing;
}

// The traded value: null, 0 or not finite counts as 0.
double value_of(const Json& item, const std::string& day, const std::string& symbol) {
  // Goes through level_of, so an item that is not a number is refused here too; only null and
  // non-finite numbers become 0.
  const double v = level_of(item, day, symbol);
  return std::isnan(v) ? 0.0 : v;
}

double count_of(const Json& bhav, const char* key, const std::string& day) {
  const auto v = common::number_of(common::get(bhav, key));
  if (!v) bad_session(day, "needs \"stocks\", \"adv\" and \"dec\"");
  return *v;
}

// The session's cells with ids in order of first sight across sessions.
std::vector<Cell> cells_of(const SessionView& s, std::unordered_map<std::string_view, std::uint32_t>& ids,
                           std::vector<std::string_view>& names) {
  const std::string& day = *s.day;
  const Json& stocks = common::get(*s.bhav, "stocks");
  if (!stocks.is_object()) bad_session(day, "needs \"stocks\", \"adv\" and \"dec\"");
  std::vector<Cell> out;
  out.reserve(stocks.size());
  for (const auto& [symbol, entry] : stocks.get_ref<const Json::object_t&>()) {
    // Items after the third are ignored, so a fourth number such as a volume does no harm.
    if (!entry.is_array() || entry.size() < 3) bad_session(day, "lists " + symbol + " with fewer than three numbers");
    // A new symbol takes the next free id, and a known one keeps its own. Keys and names are views
    // into the sessions' own JSON, which must stay alive and unchanged until read_sessions has
    // copied the names.
    auto [it, added] = ids.try_emplace(symbol, static_cast<std::uint32_t>(names.size()));
    if (added) names.push_back(symbol);
    out.push_back({it->second, level_of(entry[0], day, symbol), level_of(entry[1], day, symbol),
                   value_of(entry[2], day, symbol)});
  }
  return out;
}

}  // namespace

// Works in two passes, since the number of rows is known only after the last session has been
// read: first the cells are gathered under temporary ids, then they are placed. Column order is
// the order of `days`, which is not sorted here.
Matrices read_sessions(const std::vector<SessionView>& days) {
  Matrices m;
  std::unordered_map<std::string_view, std::uint32_t> ids;
  std::vector<std::string_view> names;
  std::vector<std::vector<Cell>> cells;
  cells.reserve(days.size());
  for (const SessionView& s : days) {
    const std::string& day = *s.day;
    if (!s.bhav->is_object()) bad_session(day, "needs \"stocks\", \"adv\" and \"dec\"");
    m.adv.push_back(count_of(*s.bhav, "adv", day));
    m.dec.push_back(count_of(*s.bhav, "dec", day));
    cells.push_back(cells_of(s, ids, names));
    m.days.push_back(day);
  }
  // Rows follow ascending symbol order. If C, A, B were first seen in that order, with ids 0, 1,
  // 2, then `order` becomes 1, 2, 0 and its inverse row_of becomes 2, 0, 1, so C lands in row 2.
  std::vector<std::uint32_t> order(names.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return names[a] < names[b]; });
  std::vector<std::uint32_t> row_of(names.size());
  for (std::uint32_t r = 0; r < order.size(); ++r) {
    row_of[order[r]] = r;
    m.symbols.emplace_back(names[order[r]]);
  }
  m.S = m.symbols.size();
  m.D = days.size();
  // Each session's S values lie side by side, so row r of column j is at j * S + r. A stock absent
  // from a session keeps these defaults: no close, no previous close and a value of 0.
  m.close.assign(m.S * m.D, kMissing);
  m.prev.assign(m.S * m.D, kMissing);
  m.value.assign(m.S * m.D, 0.0);
  for (std::size_t j = 0; j < m.D; ++j) {
    for (const Cell& c : cells[j]) {
      const std::size_t at = j * m.S + row_of[c.id];
      m.close[at] = c.close;
      m.prev[at] = c.prev;
      m.value[at] = c.value;
    }
  }
  return m;
}

std::vector<Group> members_of(const Json& groups, const Matrices& m) {
  if (!groups.is_null() && !groups.is_object()) {
    throw common::ValueError("Breadth groups must be a record of group name to member symbols.");
  }
  std::unordered_map<std::string_view, std::uint32_t> rows;
  // The keys are views into m.symbols, so the map may not outlive the matrices.
  for (std::uint32_t r = 0; r < m.S; ++r) rows.emplace(m.symbols[r], r);
  std::vector<std::uint32_t> every(m.S);
  for (std::uint32_t r = 0; r < m.S; ++r) every[r] = r;
  std::vector<Group> out;
  bool has_all = false;
  if (groups.is_object()) {
    for (const auto& [name, list] : groups.get_ref<const Json::object_t&>()) {
      Group g{name, {}};
      // "all" means each row whatever its list holds; that list is not even checked.
      if (name == "all") {
        g.rows = every;
        has_all = true;
      } else {
        if (!list.is_array()) throw common::ValueError("Breadth group " + name + " must be a list of symbols.");
        for (const Json& symbol : list) {
          if (!symbol.is_string()) throw common::ValueError("Breadth group " + name + " must be a list of symbols.");
          // Symbols without a row are left out, so a group may end up empty. A symbol listed twice
          // gives its row twice.
          if (auto it = rows.find(symbol.get_ref<const std::string&>()); it != rows.end()) g.rows.push_back(it->second);
        }
      }
      out.push_back(std::move(g));
    }
  }
  // `every` can be moved because the loop, which copies it, is over.
  if (!has_all) out.push_back({"all", std::move(every)});
  return out;
}

// Column j of the prefix arrays covers the first j sessions, so there is one column more than
// sessions and column 0 stays zero. Each sum is kept as a leading part and a small tail that holds
// the rounding errors.
PrefixWindows::PrefixWindows(const Matrices& m)
    : S_(m.S), count_((m.D + 1) * m.S, 0), hi_((m.D + 1) * m.S, 0.0), lo_((m.D + 1) * m.S, 0.0) {
  for (std::size_t j = 0; j < m.D; ++j) {
    for (std::size_t r = 0; r < S_; ++r) {
      const std::size_t from = j * S_ + r, to = from + S_;
      const double x = m.close[from];
      double hi = hi_[from], lo = lo_[from];
      // A missing close changes neither sum nor count, so dividing the two gives the mean of the
      // closes present.
      if (!std::isnan(x)) common::detail::compensated_add(hi, lo, x);
      count_[to] = count_[from] + (std::isnan(x) ? 0 : 1);
      hi_[to] = hi;
      lo_[to] = lo;
    }
  }
}

// The window is the n sessions before column j, cut off at the start: j = 3 and n = 5 cover
// sessions 0 to 2. `j` may run from 0 to D.
std::int32_t PrefixWindows::count(std::size_t row, std::size_t j, std::size_t n) const {
  const std::size_t k = j > n ? j - n : 0;
  return count_[j * S_ + row] - count_[k * S_ + row];
}

double PrefixWindows::sum(std::size_t row, std::size_t j, std::size_t n) const {
  const std::size_t k = j > n ? j - n : 0;
  // The difference of the two leading parts rounds when the older prefix is under half the
  // newer one; keep its rounding error with the tails so a flat series gives its level back.
  double sum = hi_[j * S_ + row];
  double comp = lo_[j * S_ + row] - lo_[k * S_ + row];
  common::detail::compensated_add(sum, comp, -hi_[k * S_ + row]);
  return common::detail::compensated_total(sum, comp);
}

// Result column q - first covers the n sessions before q, for q from `first` to D: with D = 5 and
// first = 3 there are three columns. Each session enters a row's two queues at most once, so the
// time does not grow with n.
Extremes sliding_extremes(const Matrices& m, std::size_t first, std::size_t n) {
  Extremes out;
  out.first = first;
  const std::size_t points = m.D >= first ? m.D - first + 1 : 0;
  out.high.assign(points * m.S, kMissing);
  out.low.assign(points * m.S, kMissing);
  // Column indices whose closes fall (highs) or rise (lows) from front to back.
  std::vector<std::uint32_t> up(m.D + 1), down(m.D + 1);
  for (std::size_t r = 0; r < m.S; ++r) {
    std::size_t up_head = 0, up_tail = 0, down_head = 0, down_tail = 0;
    // Starts at the oldest session of the first window; earlier closes could not count in any
    // result.
    std::size_t next = first > n ? first - n : 0;
    for (std::size_t q = first; q <= m.D; ++q) {
      for (; next < q; ++next) {
        const double x = m.c(r, next);
        if (std::isnan(x)) continue;
        while (up_tail > up_head && m.c(r, up[up_tail - 1]) <= x) --up_tail;
        // The loop above removed closes not higher than this newer one, since they can never be
        // the maximum again. For closes 5, 3, 4 the queue holds sessions 0 and 2; with n = 2 and q
        // = 3, session 0 expires and the high is 4.
        up[up_tail++] = static_cast<std::uint32_t>(next);
        while (down_tail > down_head && m.c(r, down[down_tail - 1]) >= x) --down_tail;
        down[down_tail++] = static_cast<std::uint32_t>(next);
      }
      const std::size_t oldest = q > n ? q - n : 0;
      while (up_head < up_tail && up[up_head] < oldest) ++up_head;
      while (down_head < down_tail && down[down_head] < oldest) ++down_head;
      const std::size_t at = (q - first) * m.S + r;
      // An empty queue means no close in the window, and the result stays NaN.
      if (up_head < up_tail) out.high[at] = m.c(r, up[up_head]);
      if (down_head < down_tail) out.low[at] = m.c(r, down[down_head]);
    }
  }
  return out;
}

}  // namespace fendrel::detail

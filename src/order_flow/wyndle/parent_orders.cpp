#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "common/big_storage.hpp"
#include "common/errors.hpp"
#include "order_flow/wyndle/wyndle.hpp"

namespace wyndle {

namespace {

void check_lengths(const Tape& tape) {
  const std::size_t n = tape.t.size();
  if (tape.a.size() == n && tape.p.size() == n && tape.q.size() == n && tape.s.size() == n) return;
  throw common::ValueError(fmt::format("The trade arrays differ in length: a {}, t {}, p {}, q {}, s {}.",
                                       tape.a.size(), n, tape.p.size(), tape.q.size(), tape.s.size()));
}

// Trade i (i >= 1) starts a new order: each trade is compared with its predecessor only.
bool starts_order(const Tape& tape, std::size_t i) {
  // Unsigned arithmetic: a gap of exactly 1, with no overflow on extreme ids.
  const bool next_id = static_cast<std::uint64_t>(tape.a[i]) - static_cast<std::uint64_t>(tape.a[i - 1]) == 1U;
  return tape.t[i] != tape.t[i - 1] || tape.s[i] != tape.s[i - 1] || !next_id;
}

// The first trade of every order, ascending: written at every trade and kept where a new
// order starts, so the pass has no branch to mispredict. Left uninitialised, so only the
// part in use is ever touched.
struct Starts {
  std::shared_ptr<void> storage;
  std::uint32_t* at = nullptr;
  std::size_t size = 0;
};

Starts order_starts(const Tape& tape) {
  const std::size_t n = tape.t.size();
  Starts starts{common::allocate_storage(n * sizeof(std::uint32_t)), nullptr, 1};
  starts.at = static_cast<std::uint32_t*>(starts.storage.get());
  starts.at[0] = 0;
  for (std::size_t i = 1; i < n; ++i) {
    starts.at[starts.size] = static_cast<std::uint32_t>(i);
    starts.size += starts_order(tape, i) ? 1 : 0;
  }
  return starts;
}

}  // namespace

ParentOrders parent_orders(const Tape& tape) {
  check_lengths(tape);
  ParentOrders out;
  const std::size_t n = tape.t.size();
  if (n == 0) return out;
  if (n > UINT32_MAX) throw common::ValueError("A trade tape holds at most 4294967295 trades.");
  const Starts starts = order_starts(tape);
  const std::size_t m = starts.size;
  out.ms.resize(m);
  out.side.resize(m);
  out.qty.resize(m);
  out.usd.resize(m);
  out.price.resize(m);
  out.lo.resize(m);
  out.hi.resize(m);
  out.fills.resize(m);
  for (std::size_t k = 0; k < m; ++k) {
    const std::size_t from = starts.at[k];
    const std::size_t to = k + 1 < m ? starts.at[k + 1] : n;
    double qty = 0.0, usd = 0.0, lo = tape.p[from], hi = tape.p[from];
    for (std::size_t i = from; i < to; ++i) {
      qty += tape.q[i];
      usd += tape.p[i] * tape.q[i];
      // As a minimum and maximum reduction: a NaN price carries through to the end.
      lo = std::isnan(lo) || tape.p[i] >= lo ? lo : tape.p[i];
      hi = std::isnan(hi) || tape.p[i] <= hi ? hi : tape.p[i];
    }
    out.ms[k] = tape.t[from];
    out.side[k] = tape.s[from];
    out.qty[k] = qty;
    out.usd[k] = usd;
    out.price[k] = qty > 0.0 ? usd / qty : usd / 1.0;
    out.lo[k] = lo;
    out.hi[k] = hi;
    out.fills[k] = static_cast<std::int64_t>(to - from);
  }
  return out;
}

common::Json to_json(const ParentOrders& orders) {
  common::Json out = common::Json::object();
  out["ms"] = orders.ms;
  common::Json side = common::Json::array();
  for (std::int8_t s : orders.side) side.push_back(int{s});
  out["side"] = std::move(side);
  out["qty"] = orders.qty;
  out["usd"] = orders.usd;
  out["price"] = orders.price;
  out["lo"] = orders.lo;
  out["hi"] = orders.hi;
  out["fills"] = orders.fills;
  return out;
}

}  // namespace wyndle

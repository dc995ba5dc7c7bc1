// One received frame of the Binance, Bybit or OKX liquidation stream as forced closes in
// one convention: the side names the position closed, the size is US dollars.
#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "common/time/clock.hpp"
#include "common/json/json_text.hpp"
#include "common/text/text.hpp"
#include "crypto/frame_view.hpp"
#include "crypto/zephrin.hpp"

namespace zephrin {

namespace {

using detail::DomView;
using detail::JsonView;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Frames are shallow; anything deeper is left to the general reader.
constexpr std::size_t kFastDepth = 64;

// Epoch seconds of a millisecond time member; now when it is missing, unreadable or 0.
template <class V>
double time_of(const V& millis) {
  const double t = millis.num();
  if (std::isfinite(t) && t != 0) return t / 1000;
  return common::now();
}

// A frame part that must be a record (or, with kEmptyAllowed, empty).
enum class Empty { kAllowed, kRefused };
template <class V>
void expect_record(const V& v, const char* what, Empty empty) {
  if (empty == Empty::kAllowed && v.empty()) return;
  if (!v.is_object()) throw common::ValueError(std::string(what) + " is not a record.");
}

// Calls f for each element of a list member that may be empty but no other kind.
template <class V, class F>
void each_listed(const V& v, const char* what, F&& f) {
  if (v.empty()) return;
  if (!v.is_array()) throw common::ValueError(std::string(what) + " is not a list.");
  v.each(f);
}

// The member, or its fallback when the member is empty.
template <class V>
V first_filled(const V& o, std::string_view key, std::string_view fallback) {
  V v = o.get(key);
  return v.empty() ? o.get(fallback) : v;
}

template <class V>
void binance_event(const V& event, ParsedRows& out) {
  expect_record(event, "A Binance liquidation event", Empty::kAllowed);
  const V o = event.get("o");
  expect_record(o, "A Binance liquidation order", Empty::kAllowed);
  const double quantity = first_filled(o, "z", "q").num();
  const double price = first_filled(o, "ap", "p").num();
  const V side = o.get("S");
  const bool sell = side.text_is("SELL");
  if (!sell && !side.text_is("BUY")) return;
  if (!std::isfinite(quantity) || !std::isfinite(price)) return;
  out.push_back({o.get("s").coin(), sell ? "long" : "short", quantity * price, price, time_of(o.get("T"))});
}

template <class V>
void binance_frame(const V& frame, ParsedRows& out) {
  if (frame.is_array()) {
    frame.each([&out](const V& element) { binance_event(element, out); });
  } else {
    binance_event(frame, out);
  }
}

template <class V>
void bybit_frame(const V& m, ParsedRows& out) {
  expect_record(m, "A Bybit stream message", Empty::kRefused);
  const V topic = m.get("topic");
  if (!(topic.is_null() ? std::string() : topic.text()).starts_with("allLiquidation")) return;
  each_listed(m.get("data"), "The data of a Bybit liquidation", [&out](const V& e) {
    expect_record(e, "A Bybit liquidation entry", Empty::kRefused);
    const double size = e.get("v").num();
    const double price = e.get("p").num();
    const V side = e.get("S");
    const bool buy = side.text_is("Buy");
    if (!buy && !side.text_is("Sell")) return;
    if (!std::isfinite(size) || !std::isfinite(price)) return;
    out.push_back({e.get("s").coin(), buy ? "long" : "short", size * price, price, time_of(e.get("T"))});
  });
}

// The side of the closed position: posSide when it names one; in net mode a sell closes a long.
template <class V>
const char* okx_side(const V& detail) {
  const V pos = detail.get("posSide");
  if (pos.text_is("long")) return "long";
  if (pos.text_is("short")) return "short";
  return detail.get("side").text_is("sell") ? "long" : "short";
}

template <class V>
void okx_entry(const V& e, ParsedRows& out) {
  expect_record(e, "An OKX liquidation entry", Empty::kRefused);
  const V id = e.get("instId");
  const std::string inst = id.empty() ? std::string() : id.text();
  if (!inst.ends_with("-USDT-SWAP")) return;
  const std::string coin = inst.substr(0, inst.find('-'));
  const bool stable = STABLES.contains(coin);
  each_listed(e.get("details"), "The details of an OKX liquidation", [&](const V& d) {
    expect_record(d, "An OKX liquidation detail", Empty::kRefused);
    const double size = d.get("sz").num();
    const double price = d.get("bkPx").num();
    const char* side = okx_side(d);
    const double ct = okx_contract(inst);
    if (!std::isfinite(size) || !std::isfinite(price) || !std::isfinite(ct)) return;
    out.push_back({stable ? std::nullopt : std::optional<std::string>(coin), side, size * ct * price, price,
                   time_of(d.get("ts"))});
  });
}

template <class V>
void okx_frame(const V& m, ParsedRows& out) {
  expect_record(m, "An OKX stream message", Empty::kRefused);
  each_listed(m.get("data"), "The data of an OKX liquidation", [&out](const V& e) { okx_entry(e, out); });
}

// simdjson's reading of a frame, or nullopt for whatever the general reader must decide:
// text it refuses, escapes (the general reader's surrogate rules hold), deep nesting.
std::optional<simdjson::dom::element> fast_decode(std::string_view message) {
  thread_local simdjson::dom::parser parser = [] {
    simdjson::dom::parser p;
    if (p.allocate(4096, kFastDepth) != simdjson::SUCCESS) throw std::bad_alloc();
    return p;
  }();
  if (message.find('\\') != std::string_view::npos || message.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  simdjson::dom::element doc;
  if (parser.parse(message.data(), message.size()).get(doc) != simdjson::SUCCESS) return std::nullopt;
  return doc;
}

// The fast reading first; the general one when it declines. Text that is not JSON holds
// no liquidations.
template <class Frame>
ParsedRows parse_frame(std::string_view message, detail::FrameReader reader, Frame frame) {
  ParsedRows out;
  if (reader == detail::FrameReader::kFast) {
    if (const std::optional<simdjson::dom::element> doc = fast_decode(message)) {
      try {
        frame(DomView(*doc), out);
        return out;
      } catch (const common::TextDecline&) {
        out.clear();
      }
    }
  }
  Json decoded;
  try {
    decoded = common::parse(message);
  } catch (const common::ValueError&) {
    return out;
  }
  frame(JsonView(decoded), out);
  return out;
}

class OkxContracts {
 public:
  std::optional<double> find(const std::string& inst) {
    std::lock_guard guard(lock_);
    auto it = values_.find(inst);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  void store(const std::string& inst, double value) {
    std::lock_guard guard(lock_);
    values_.emplace(inst, value);
  }
  void clear() {
    std::lock_guard guard(lock_);
    values_.clear();
  }

 private:
  std::mutex lock_;
  std::unordered_map<std::string, double> values_;
};

// The process cache of contract values; the stream thread and host requests share it.
OkxContracts& _okx_ct() {
  static OkxContracts* cache = new OkxContracts;
  return *cache;
}

}  // namespace

namespace detail {

ParsedRows parse_venue_frame(LiquidationVenue venue, std::string_view message, FrameReader reader) {
  switch (venue) {
    case LiquidationVenue::kBinance:
      return parse_frame(message, reader, [](const auto& frame, ParsedRows& out) { binance_frame(frame, out); });
    case LiquidationVenue::kBybit:
      return parse_frame(message, reader, [](const auto& frame, ParsedRows& out) { bybit_frame(frame, out); });
    case LiquidationVenue::kOkx:
      if (message == "pong") return {};
      return parse_frame(message, reader, [](const auto& frame, ParsedRows& out) { okx_frame(frame, out); });
  }
  return {};
}

void clear_okx_contracts() { _okx_ct().clear(); }

}  // namespace detail

ParsedRows parse_binance(std::string_view message) {
  return detail::parse_venue_frame(detail::LiquidationVenue::kBinance, message, detail::FrameReader::kFast);
}

ParsedRows parse_bybit(std::string_view message) {
  return detail::parse_venue_frame(detail::LiquidationVenue::kBybit, message, detail::FrameReader::kFast);
}

ParsedRows parse_okx(std::string_view message) {
  return detail::parse_venue_frame(detail::LiquidationVenue::kOkx, message, detail::FrameReader::kFast);
}

double okx_contract(const std::string& inst) {
  if (const std::optional<double> known = _okx_ct().find(inst)) return *known;
  const char* const path = "/api/v5/public/instruments";
  const Params params = {{"instType", "SWAP"}, {"instId", inst}};
  Json list;
  try {
    list = _okx(path, 86400, params);
  } catch (const DataError&) {
    // An answer OKX refused with its own code is cached like any other; dropped here, the
    // next detail of the swap asks again instead of meeting the refusal for a day.
    detail::url_cache().erase(venues().okx + path + "?" + common::query_string(params));
    return kNaN;
  }
  const double value = list.empty() ? kNaN : _num(common::get(list.at(0), "ctVal"));
  _okx_ct().store(inst, value);
  return value;
}

}  // namespace zephrin

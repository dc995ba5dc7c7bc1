/*
 * Turns a genome's JSON record into English sentences, a display name, and clock or timeframe
 * labels. describe builds the stop and exits first, then words the trigger and each filter once
 * per side, and keeps the lists the genome's side allows. Values are looked up through need, which
 * throws a ValueError naming an absent key, so the order of lookups decides which fault is
 * reported. Where a sentence has a direction, the sell side mirrors the buy side.
 */
#include "evolution/texts/rules.hpp"

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "evolution/judge/gene_args.hpp"
#include "evolution/genome/genes.hpp"

namespace marnix {

namespace {

using common::Json;

// A gene value in its plain text: an int's digits, a float's shortest round-trip form.
std::string plain(const Json& record, std::string_view key, std::string_view what) {
  return common::py_str(need(record, key, what));
}

// 100 - value, an int staying an int.
std::string hundred_less(const Json& record, std::string_view key, std::string_view what) {
  const Json& v = need(record, key, what);
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    std::int64_t out = 0;
    // The checked subtraction avoids signed overflow, which is undefined in C++: a value near the
    // lowest 64-bit integer falls through to the throw below.
    if (!__builtin_sub_overflow(std::int64_t{100}, v.get<std::int64_t>(), &out)) return std::to_string(out);
  } else if (v.is_number_float()) {
    return common::float_repr(100 - v.get<double>());
  }
  throw common::ValueError(fmt::format("The {}'s \"{}\" must be a number, not {}.", what, key, common::py_repr(v)));
}

// The type to look a sentence up by; a type that is no text is written as its value.
std::string type_of(const Json& gene, std::string_view what) { return common::py_str(need(gene, "type", what)); }

std::string pick(Side side, std::string_view buy, std::string_view sell) {
  return std::string(side == Side::kBuy ? buy : sell);
}

}  // namespace

Json RuleTexts::to_json() const {
  return Json{{"buy", buy}, {"sell", sell}, {"stop", stop}, {"exits", exits}};
}

std::string _hhmm(std::int64_t minutes) {
  // Floor division and modulo keep negatives on the clock: -30 gives hour -1, which wraps to 23,
  // and minute 30, so "23:30". The built-in / and % round toward zero and would give hour 0 and
  // minute -30.
  const std::int64_t hours = common::floor_mod(common::floor_div(minutes, std::int64_t{60}), std::int64_t{24});
  return fmt::format("{:02d}:{:02d}", hours, common::floor_mod(minutes, std::int64_t{60}));
}

// Values go into locals in sentence order, and only the last one is read inside the return. The
// operands of + may be evaluated in any order, so reading two in one expression could name either
// one when both are missing.
std::string describe_trigger(const Json& t, Side side) {
  constexpr std::string_view W = "trigger";
  const std::string type = type_of(t, W);
  const bool buy = side == Side::kBuy;
  if (type == "ema_cross") {
    const std::string fast = plain(t, "fast", W);
    return "EMA " + fast + " crosses " + pick(side, "above", "below") + " EMA " + plain(t, "slow", W);
  }
  if (type == "pullback") {
    const std::string ema = plain(t, "ema", W);
    const std::string rsi = plain(t, "rsi", W);
    // Only the branch for the side is evaluated: buy writes the level as it stands, while sell
    // needs a number to subtract, so a level of 30 reads 70.
    return "price is " + pick(side, "above", "below") + " EMA " + ema + " and RSI " + rsi + " crosses " +
           pick(side, "up through", "down through") + " " + (buy ? plain(t, "level", W) : hundred_less(t, "level", W));
  }
  if (type == "rsi_cross") {
    const std::string n = plain(t, "n", W);
    return "RSI " + n + " crosses " + pick(side, "up through", "down through") + " " +
           (buy ? plain(t, "level", W) : hundred_less(t, "level", W));
  }
  if (type == "macd") {
    const std::string fast = plain(t, "fast", W);
    const std::string slow = plain(t, "slow", W);
    const std::string sig = plain(t, "sig", W);
    return "MACD " + fast + "/" + slow + "/" + sig + " crosses " + pick(side, "above", "below") + " its signal line";
  }
  if (type == "donchian") {
    return "the close breaks " + pick(side, "above the highest high", "below the lowest low") + " of the last " +
           plain(t, "n", W) + " candles";
  }
  if (type == "squeeze") {
    const std::string n = plain(t, "n", W);
    return "after a squeeze (Bollinger " + n + " width in its lowest " + plain(t, "pct", W) + "%) the close breaks " +
           pick(side, "above the upper", "below the lower") + " band";
  }
  if (type == "supertrend") {
    const std::string p = plain(t, "p", W);
    return "Supertrend " + p + " \u00b7 " + plain(t, "m", W) + " turns " + pick(side, "up", "down");
  }
  if (type == "renko") {
    return "the Renko brick (" + plain(t, "mult", W) + "\u00d7 the normal range) turns " + pick(side, "up", "down");
  }
  if (type == "vwap") return "the close crosses " + pick(side, "above", "below") + " the session VWAP";
  if (type == "orb") {
    return "the close breaks " + pick(side, "above", "below") + " the first " + plain(t, "bars", W) +
           " candles' range of the session";
  }
  return type;
}

std::string describe_filter(const Json& f, Side side) {
  constexpr std::string_view W = "filter";
  const std::string type = type_of(f, W);
  if (type == "trend") return "the close is " + pick(side, "above", "below") + " EMA " + plain(f, "n", W);
  if (type == "htf") {
    // The text shows four times the stored n, as a whole number: 50 gives EMA 200, and 50.9 is cut
    // to 50 first.
    return "the higher-timeframe trend (EMA " + std::to_string(4 * gene_int(f, "n", W)) + ") is " +
           pick(side, "up", "down");
  }
  if (type == "vol_up") return "volatility is rising (ATR above its " + plain(f, "n", W) + "-candle average)";
  if (type == "vol_down") return "volatility is calm (ATR below its " + plain(f, "n", W) + "-candle average)";
  if (type == "window") {
    const std::int64_t start = gene_int(f, "start", W);
    // The end is start plus length and may pass midnight: 1439 + 60 = 1499 reads "00:59".
    return "the time is between " + _hhmm(start) + " and " + _hhmm(start + gene_int(f, "len", W));
  }
  if (type == "volume") return "volume is at least " + plain(f, "min", W) + "\u00d7 its 20-candle average";
  if (type == "renko_dir") {
    return "the Renko trend (" + plain(f, "mult", W) + "\u00d7 the normal range) is " + pick(side, "up", "down");
  }
  if (type == "st_dir") {
    const std::string p = plain(f, "p", W);
    return "Supertrend " + p + " \u00b7 " + plain(f, "m", W) + " is " + pick(side, "up", "down");
  }
  if (type == "rsi_zone") {
    // The cap is read before n, so it is named first when both are missing. Buy writes it as
    // stored while sell computes with a whole number: 70.0 reads "below 70.0" but "above 30".
    const std::string zone = side == Side::kBuy ? "below " + plain(f, "cap", W)
                                                : "above " + std::to_string(100 - gene_int(f, "cap", W));
    return "RSI " + plain(f, "n", W) + " is " + zone + " (not chasing)";
  }
  return type;
}

namespace {

std::string stop_text(const Json& g) {
  const Json& stop = need(g, "stop", "genome");
  if (need(stop, "type", "stop") == "atr") return plain(stop, "k", "stop") + " \u00d7 ATR";
  // Every stop type other than atr is worded this way and needs n. Only a short genome speaks of
  // the high; one for both sides uses the low.
  const std::string extreme = need(g, "side", "genome") == "short" ? "high" : "low";
  return "beyond the last " + plain(stop, "n", "stop") + " candles' " + extreme + " (at least 1 \u00d7 ATR)";
}

std::vector<std::string> exit_texts(const Json& g) {
  std::vector<std::string> exits{"half at 1R, then the stop moves to the entry",
                                 "the rest at " + plain(g, "target", "genome") + "R"};
  // Zero means no such exit and adds no line, but the key itself must be present.
  if (common::truthy(need(g, "trail", "genome"))) exits.push_back("or trailed by " + plain(g, "trail", "genome") + " \u00d7 ATR");
  if (common::truthy(need(g, "maxBars", "genome"))) exits.push_back("or after " + plain(g, "maxBars", "genome") + " candles");
  return exits;
}

const Json& filter_records(const Json& g) {
  const Json& filters = need(g, "filters", "genome");
  // A range-for over a JSON text or number would run once with the value itself, so a non-list is
  // refused before the loop.
  if (!filters.is_array()) throw common::ValueError("The genome's \"filters\" must be a list.");
  return filters;
}

std::vector<std::string> side_texts(const Json& g, Side side) {
  std::vector<std::string> texts{describe_trigger(need(g, "trigger", "genome"), side)};
  for (const Json& f : filter_records(g)) texts.push_back(describe_filter(f, side));
  return texts;
}

}  // namespace

RuleTexts describe(const Json& g) {
  RuleTexts r;
  // stop_text also reads the side when the stop is not atr, so a genome without one can fail here
  // already.
  r.stop = stop_text(g);
  r.exits = exit_texts(g);
  // Both lists are written before the side is looked at, so a broken filter fails either way.
  std::vector<std::string> buy = side_texts(g, Side::kBuy);
  std::vector<std::string> sell = side_texts(g, Side::kSell);
  const Json& side = need(g, "side", "genome");
  // Any side other than short or long, such as both, keeps the two lists.
  if (side != "short") r.buy = std::move(buy);
  if (side != "long") r.sell = std::move(sell);
  return r;
}

std::string name_of(const Json& g) {
  const Json& type = need(need(g, "trigger", "genome"), "type", "trigger");
  const std::string base(type.is_string() ? display_name(type.get_ref<const std::string&>()) : "Strategy");
  bool hunter = false, sniper = false;
  // The loop only collects flags, so the order of filters does not matter, and a filter without a
  // type fails even when the trail would decide the name.
  for (const Json& f : filter_records(g)) {
    const Json& tag = need(f, "type", "filter");
    hunter = hunter || tag == "trend" || tag == "htf";
    sniper = sniper || tag == "window";
  }
  if (common::truthy(need(g, "trail", "genome"))) return base + " Rider";
  if (hunter) return base + " Hunter";
  if (sniper) return base + " Sniper";
  return base;
}

std::string _tf_name(std::int64_t seconds) {
  // The largest unit that fits is used and the rest dropped: 86399 seconds is under a day, so
  // 86399 / 3600 gives 23 and the label "23H".
  if (seconds >= 86400) return std::to_string(common::floor_div(seconds, std::int64_t{86400})) + "D";
  if (seconds >= 3600) return std::to_string(common::floor_div(seconds, std::int64_t{3600})) + "H";
  return std::to_string(common::floor_div(seconds, std::int64_t{60})) + "m";
}

}  // namespace marnix

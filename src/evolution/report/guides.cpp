// The guides of a strategy for the person who trades it by hand: the how-to lists and the
// one-line reason; with the number writing of the report's sentences and the log escape.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "evolution/data/constants.hpp"
#include "evolution/judge/gene_args.hpp"
#include "evolution/genome/genes.hpp"
#include "evolution/genome/genome.hpp"
#include "evolution/report/report.hpp"
#include "evolution/texts/rules.hpp"

namespace marnix {

namespace {

using common::Json;

constexpr std::string_view CFG = "run configuration";
// Together these two pick the phases worth a warning: at least 10 trades and an average of at most
// 0.05R, both limits included. A phase with 9 trades is left out however bad its average is.
constexpr std::int64_t NOTE_MIN_TRADES = 10;
constexpr double NOTE_MAX_EXP = 0.05;

// Joins the items from position from onward. The separator is tied to from and not to 0, so a list
// joined from 1 doesn't start with one. A start beyond the end gives an empty text.
std::string joined(const std::vector<std::string>& items, std::string_view sep, std::size_t from = 0) {
  std::string out;
  for (std::size_t i = from; i < items.size(); ++i) {
    if (i > from) out += sep;
    out += items[i];
  }
  return out;
}

// The order of the lines is the order of acting: signal, entry, stop, exits, session, then the
// habits. A one-sided strategy has an empty rule list for the other side, and that line is
// dropped.
std::vector<std::string> do_list(const Data& d, const RuleTexts& desc, const Json& cfg, const std::string& tf) {
  std::vector<std::string> out;
  if (!desc.buy.empty()) {
    out.push_back(fmt::format("Buy only when ALL of these are true on a closed {} candle: {}.", tf, joined(desc.buy, "; ")));
  }
  if (!desc.sell.empty()) {
    out.push_back(
        fmt::format("Sell only when ALL of these are true on a closed {} candle: {}.", tf, joined(desc.sell, "; ")));
  }
  out.push_back("Enter at the next candle's open - never before the signal candle has closed.");
  out.push_back(fmt::format("Put the stop loss at {} from the entry, as soon as you are in.", desc.stop));
  // The list of exits is joined from its second item, because the sentence's own opening about 1R
  // stands in for the first.
  out.push_back(fmt::format("Book half at 1R and move the stop to your entry; {}.", joined(desc.exits, ", ", 1)));
  // Both conditions are needed: the segment comes from the configuration and the bar size from the
  // data. Daily bars of an Indian market get no clock times.
  if (is_indian(detail::text_field(cfg, "segment", CFG)) && d.intraday()) {
    out.push_back("Take entries only until 15:00 and be flat by 15:15.");
  }
  out.push_back("Risk the same amount on every trade (for example 1% of your capital).");
  out.push_back("Take every signal - skipping some changes the results you saw here.");
  return out;
}

std::vector<std::string> notes_of(const Json& regimes) {
  if (!regimes.is_object()) throw common::ValueError("The regimes must be a record of market phases.");
  std::vector<std::string> out;
  for (const auto& [phase, result] : regimes.items()) {
    const std::int64_t trades = gene_int(result, "trades", "market phase");
    const double exp = gene_float(result, "exp", "market phase");
    // Skips phases with too few trades to say anything and phases that did well enough. For
    // example 12 trades at -0.123R are noted as -0.12R, while 40 trades at 0.06R are not.
    if (trades < NOTE_MIN_TRADES || exp > NOTE_MAX_EXP) continue;
    // Lowers the whole name and then raises its first letter, so the note begins like a sentence.
    // An empty name has no first letter and is left as it is.
    std::string name = common::ascii_lower(phase);
    if (!name.empty()) name[0] = common::ascii_upper(name.substr(0, 1))[0];
    out.push_back(fmt::format("{} markets: {}R a trade ({} trades).", name, detail::signed_fixed(exp, 2), trades));
  }
  return out;
}

}  // namespace

// Turns the genome's rule texts, the configuration and the test results into three lists: do, dont
// and notes. A configuration without a usable whole number of seconds for tf is refused, since the
// timeframe's name appears in several sentences.
Json how_to(const Data& d, const Json& g, const Json& cfg, const TradeStats& /*sa*/, const Json& regimes, double dd95) {
  const RuleTexts desc = describe(g);
  const Json& tf_value = need(cfg, "tf", CFG);
  const auto tf_seconds = common::py_int(tf_value);
  if (!tf_seconds) throw common::ValueError("The run configuration's \"tf\" must be a whole number of seconds.");
  const std::string tf = _tf_name(*tf_seconds);
  const std::string name = common::text_or(need(cfg, "marketName", CFG), "");
  // The readable market name is preferred; an empty one falls back to the market's code.
  const std::string market = name.empty() ? common::text_or(need(cfg, "market", CFG), "") : name;

  std::vector<std::string> dont = {
      "Do not move the stop further away, and do not add to a losing trade.",
      "Do not take a second trade while one is open.",
      fmt::format("Do not use it on another market or timeframe - it was built for {} {}.", market, tf),
  };
  // The limit is one and a half times dd95, rounded to one decimal: 8.2 gives 12.3R. Zero or less
  // gives no basis for a limit, so the line is left out.
  if (dd95 > 0) {
    dont.push_back(fmt::format("Stop using it if it falls more than {}R below its best - that is beyond anything seen in testing.",
                               common::float_repr(common::round_to(dd95 * 1.5, 1))));
  }
  Json out = Json::object();
  out["do"] = do_list(d, desc, cfg, tf);
  out["dont"] = dont;
  out["notes"] = notes_of(regimes);
  return out;
}

// Builds one sentence from the trigger's family in the gene catalog and the filters present. A
// family other than run is described as buying dips and selling rallies.
std::string why_line(const Json& g, const Json& /*cfg*/) {
  const Json& trigger = need(g, "trigger", detail::GENOME);
  const TriggerGene& spec = trigger_gene(detail::text_field(trigger, "type", detail::TRIGGER));
  std::vector<std::string> parts = {spec.family == "run" ? "It trades the move this market makes most"
                                                         : "It buys the dip and sells the rally inside the larger move"};
  // The flags collect what the filters contain before any text is added. The phrases therefore
  // keep a fixed order whatever the order of the filters, and a trend filter beside an htf filter
  // gives its phrase once.
  bool trend = false, window = false, volume = false;
  for (const Json& f : detail::filter_list(g)) {
    const std::string& type = detail::text_field(f, "type", detail::FILTER);
    trend = trend || type == "trend" || type == "htf";
    window = window || type == "window";
    volume = volume || type == "volume";
  }
  if (trend) parts.push_back("only with the bigger trend");
  if (window) parts.push_back("only in the hours it works best");
  if (volume) parts.push_back("when volume confirms");
  if (gene_float(g, "trail", detail::GENOME) != 0) parts.push_back("and lets winners run with a trail");
  return joined(parts, ", ") + ".";
}

// Works on one character at a time and writes to a new text, so the ampersands it adds aren't
// escaped again. Quotes pass unchanged, so the result fits text between tags and not a quoted
// attribute.
std::string _esc(std::string_view text) {
  std::string out;
  for (char ch : text) {
    if (ch == '&') {
      out += "&amp;";
    } else if (ch == '<') {
      out += "&lt;";
    } else if (ch == '>') {
      out += "&gt;";
    } else {
      out += ch;
    }
  }
  return out;
}

namespace detail {

// Rounds with the shared rounding first and formats the rounded value, so ties are settled there
// and not by the formatter.
std::string fixed(double x, int k) { return fmt::format("{:.{}f}", common::round_to(x, k), k); }

std::string signed_fixed(double x, int k) { return fmt::format("{:+.{}f}", common::round_to(x, k), k); }

// Writes a share as a percentage without needless decimals: 0.05 becomes 5.0 and then 5, while
// 0.05 / 3 stays 1.7.
std::string lim(double v) {
  std::string s = fixed(v * 100, 1);
  while (!s.empty() && s.back() == '0') s.pop_back();
  // The point goes only after the zeros behind it. It is also what stops the loop above from
  // eating zeros of the whole number, so 0.6 gives 60 and not 6.
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

}  // namespace detail

}  // namespace marnix

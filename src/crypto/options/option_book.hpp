// The crypto option book from Deribit, the max pain and forward delta it rests on, and the
// venue liquidation parsers. Part of zephrin's public surface (zephrin.hpp includes it).
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/value/json.hpp"

namespace common {
class Registry;
}

namespace zephrin {

// ---- max pain and option delta ----

enum class OptionKind { kCall, kPut };
// "C" exactly is a call; any other text a put.
OptionKind option_kind(std::string_view text);

// The standard normal distribution function.
double _ncdf(double x);
// Black-76 forward delta without discounting; NaN unless fwd, strike, t and iv are > 0.
double _delta(double fwd, double strike, double t, double iv, OptionKind kind);

// One contract's figures, NaN where the book had none; iv is positive or NaN.
struct ContractFigures {
  double oi;
  double vol;
  double iv;
};
struct StrikeSides {
  std::optional<ContractFigures> call;
  std::optional<ContractFigures> put;
};
using OptionChain = std::map<double, StrikeSides>;

struct MaxPain {
  std::optional<double> best;                      // empty when there are no strikes
  std::vector<std::pair<double, double>> pain;     // strike -> payout in coins, in strike order
};
// Every strike of `strikes` must be in `chain` (ValueError otherwise).
MaxPain max_pain(const OptionChain& chain, std::span<const double> strikes);

// The host's form: `chain` keyed by each strike's text, entries {"C": {"oi": n}, "P": ...};
// reply [best, pain] with pain keyed the same way. ValueError for a chain of another shape.
common::Json max_pain_json(const common::Json& chain, const common::Json& strikes);

// ---- option book ----

// The term structure of every live expiry and the strike table of `pick` (or of the
// default expiry) for BTC or ETH.
common::Json options(const std::string& coin, const std::string& pick);

// ---- venue liquidation parsers ----

// One forced close as a venue reports it, before the store checks it.
struct ParsedLiquidation {
  std::optional<std::string> coin;  // empty when the symbol is no coin of the workbench
  std::string side;                 // "long" or "short": the position that was closed
  double usd;
  double price;
  double ts;  // epoch seconds
};
using ParsedRows = std::vector<ParsedLiquidation>;

// Text that is not JSON gives no rows; valid JSON of the wrong shape raises ValueError.
ParsedRows parse_binance(std::string_view message);
ParsedRows parse_bybit(std::string_view message);
ParsedRows parse_okx(std::string_view message);

// Coins per contract of an OKX swap, NaN when unknown; asked once per swap, a refused or
// unreachable lookup retried at the next call.
double okx_contract(const std::string& inst);

namespace detail {
enum class LiquidationVenue { kBinance, kBybit, kOkx };
// kFast reads with simdjson and leaves what it declines to the general reader; kGeneral
// reads with the general reader only. Both give the same rows and refusals.
enum class FrameReader { kFast, kGeneral };
ParsedRows parse_venue_frame(LiquidationVenue venue, std::string_view message, FrameReader reader);
// Forgets every cached contract value, for tests.
void clear_okx_contracts();
// Adds the entries above to the host's table as zephrin.<function>.
void register_book_entries(common::Registry& r);
}  // namespace detail

}  // namespace zephrin

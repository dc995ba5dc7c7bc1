// A small client of Deribit's public API: the coins that have options, one public method
// call, and the reading of option instrument names.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/errors.hpp"
#include "common/value/json.hpp"

namespace fernack {

using common::Json;

// A Deribit call that gave no usable answer, worded for the user.
class DataError : public common::ValueError {
 public:
  explicit DataError(const std::string& message) : ValueError(message) {}
  const char* kind() const noexcept override { return "DataError"; }
};

inline constexpr std::array<std::string_view, 2> CURRENCIES = {"BTC", "ETH"};
bool has_options(std::string_view coin);

// Scheme and host of the API, no trailing slash; read from OSTREVANE_DERIBIT_URL when set.
std::string base_url();
void set_base_url(std::string url);

// Named parameters in the order they are sent.
using Params = std::vector<std::pair<std::string, std::string>>;

// GET {base}/api/v2/public/{method}?{params} and the answer's "result".
Json _get(const std::string& method, const Params& params);

// An option instrument name taken apart: "BTC-27DEC24-100000-C".
struct OptionName {
  std::string label;  // the date part, "27DEC24"
  double expiry;      // 08:00 UTC of that date, epoch seconds
  double strike;
  std::string side;   // "C" or "P"
};
// nullopt for anything that is not a dated option's name.
std::optional<OptionName> parse_name(std::string_view name);

}  // namespace fernack

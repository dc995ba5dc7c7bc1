// The broker's fixed tables: the index underlyings with their ids and lots, and the
// commodity underlyings that have options on MCX.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace brokers {

struct OptionIndex {
  std::int64_t security_id;
  std::string_view segment;
  std::int64_t lot;
};

// Index symbol -> (security id, segment, lot) on Dhan.
inline constexpr std::array<std::pair<std::string_view, OptionIndex>, 6> DHAN_OPTION_INDEX = {{
    {"NIFTY", {13, "IDX_I", 75}},
    {"BANKNIFTY", {25, "IDX_I", 35}},
    {"FINNIFTY", {27, "IDX_I", 65}},
    {"MIDCPNIFTY", {442, "IDX_I", 140}},
    {"SENSEX", {51, "IDX_I", 20}},
    {"BANKEX", {69, "IDX_I", 30}},
}};

// The row of an index symbol, or nullptr.
const OptionIndex* option_index(std::string_view symbol);

// Commodity underlyings with options listed on MCX.
inline constexpr std::array<std::string_view, 6> MCX_OPTION_UNDERLYING = {
    "CRUDEOIL", "NATURALGAS", "GOLD", "SILVER", "COPPER", "ZINC"};

bool is_mcx_option_underlying(std::string_view symbol);

}  // namespace brokers

// Values made from a fuzzer's bytes: candle lists with edge-case numbers and wrong kinds
// mixed in, settings records from a list of known keys, and argument lists for host
// entries. An input that reads as a JSON text is taken as it stands instead.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/errors.hpp"
#include "common/value/json.hpp"
#include "common/json/json_text.hpp"
#include "common/text/utf8_check.hpp"

namespace fuzz_input {

using common::Json;

// The input as JSON text, when it is one (the corpus keeps such texts as seeds).
inline std::optional<Json> as_json(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || (data[0] != '[' && data[0] != '{')) return std::nullopt;
  try {
    return common::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const common::ValueError&) {
    return std::nullopt;
  }
}

// Numbers where conversions, sums and time arithmetic overflow or lose their meaning.
inline Json edge_number(FuzzedDataProvider& in) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  switch (in.ConsumeIntegralInRange<int>(0, 15)) {
    case 0: return std::numeric_limits<std::int64_t>::min();
    case 1: return std::numeric_limits<std::int64_t>::max();
    case 2: return std::numeric_limits<std::uint64_t>::max();
    case 3: return 9.2233720368547758e18;
    case 4: return -9.2233720368547758e18;
    case 5: return 1e308;
    case 6: return -0.0;
    case 7: return kInf;
    case 8: return -kInf;
    case 9: return std::nan("");
    case 10: return std::int64_t{2147483648};
    case 11: return 4.9e-324;
    case 12: return in.ConsumeIntegral<std::int64_t>();
    case 13: return in.ConsumeFloatingPoint<double>();
    case 14: return in.ConsumeIntegralInRange<std::int64_t>(-3, 400);
    default: return in.ConsumeProbability<double>() * 200.0;
  }
}

inline Json any_value(FuzzedDataProvider& in, std::span<const char* const> texts, int depth = 0);

inline Json text_value(FuzzedDataProvider& in, std::span<const char* const> texts) {
  if (!texts.empty() && in.ConsumeBool()) return texts[in.ConsumeIntegralInRange<std::size_t>(0, texts.size() - 1)];
  // Only valid UTF-8: no request text can carry anything else past the reader.
  std::string text = in.ConsumeRandomLengthString(40);
  if (!common::valid_utf8(text)) {
    for (char& ch : text) ch = static_cast<char>(0x20 + (static_cast<unsigned char>(ch) % 0x5f));
  }
  return text;
}

inline Json any_value(FuzzedDataProvider& in, std::span<const char* const> texts, int depth) {
  switch (in.ConsumeIntegralInRange<int>(0, depth < 2 ? 7 : 4)) {
    case 0: return nullptr;
    case 1: return in.ConsumeBool();
    case 2: return edge_number(in);
    case 3: return text_value(in, texts);
    case 4: return in.ConsumeIntegralInRange<std::int64_t>(-5, 60);
    case 5: {
      Json list = Json::array();
      for (int n = in.ConsumeIntegralInRange<int>(0, 12); n > 0; --n) list.push_back(any_value(in, texts, depth + 1));
      return list;
    }
    case 6: {
      Json list = Json::array();
      for (int n = in.ConsumeIntegralInRange<int>(0, 24); n > 0; --n) list.push_back(in.ConsumeIntegralInRange<int>(0, 40) * 50.0);
      return list;
    }
    default: {
      Json record = Json::object();
      for (int n = in.ConsumeIntegralInRange<int>(0, 6); n > 0; --n) {
        record[text_value(in, texts).get<std::string>()] = any_value(in, texts, depth + 1);
      }
      return record;
    }
  }
}

// A settings record of known keys with plain or edge-case values.
inline Json settings(FuzzedDataProvider& in, std::span<const char* const> keys) {
  Json cfg = Json::object();
  for (int n = in.ConsumeIntegralInRange<int>(0, 8); n > 0 && !keys.empty(); --n) {
    const char* key = keys[in.ConsumeIntegralInRange<std::size_t>(0, keys.size() - 1)];
    cfg[key] = any_value(in, keys);
  }
  return cfg;
}

// A candle list: a walk of prices at a steady step, some fields swapped for edge cases.
inline Json candles(FuzzedDataProvider& in) {
  static constexpr const char* kFields[] = {"time", "open", "high", "low", "close", "volume"};
  const std::int64_t steps[] = {60, 300, 900, 3600, 86400, 0, -60, in.ConsumeIntegral<std::int32_t>()};
  const std::int64_t step = steps[in.ConsumeIntegralInRange<int>(0, 7)];
  std::uint64_t t = in.ConsumeBool() ? 1731542400u : static_cast<std::uint64_t>(in.ConsumeIntegral<std::int64_t>());
  double price = 100.0;
  Json list = Json::array();
  for (int n = in.ConsumeIntegralInRange<int>(0, 600); n > 0 && in.remaining_bytes() > 0; --n) {
    const std::uint8_t move = in.ConsumeIntegral<std::uint8_t>();
    const double open = price;
    price = std::max(0.05, price + (static_cast<int>(move & 0x3f) - 32) * 0.25);
    const double spread = (move >> 6) * 0.5;
    Json bar{{"time", static_cast<std::int64_t>(t)}, {"open", open}, {"high", std::max(open, price) + spread},
             {"low", std::min(open, price) - spread}, {"close", price}, {"volume", (move & 0x0f) * 100}};
    if ((move & 0xc0) == 0xc0) bar[kFields[in.ConsumeIntegralInRange<int>(0, 5)]] = any_value(in, {}, 2);
    t += static_cast<std::uint64_t>(step);  // wraps on purpose, without undefined behaviour
    list.push_back(std::move(bar));
  }
  return list;
}

}  // namespace fuzz_input

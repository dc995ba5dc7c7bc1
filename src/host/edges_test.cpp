// The chart engines' text forms against the general path: on a few thousand generated
// requests, valid, odd and malformed, both give the same status and the same reply bytes.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/candles/candle_table.hpp"
#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "common/numbers/rng.hpp"
#include "host/front/decision.hpp"
#include "host/host.hpp"

namespace {

using common::Json;

constexpr std::array<const char*, 6> ENGINES = {"norrick.analyse", "blevantor.analyse", "liquidity.analyse",
                                                "rivolten.analyse", "orb.analyse",         "quorrelin.chart_bubbles"};

// Writes request texts by hand, so tokens a writer would never emit can appear.
class RequestMaker {
 public:
  explicit RequestMaker(std::uint32_t seed) : g_(seed) {}

  std::string request() {
    // Most requests are clean; the others carry odd values at a rate of their own.
    odd_ = chance(0.5) ? 0.0 : chance(0.5) ? 0.004 : 0.03;
    std::string text = "[" + candles() + ",";
    text += settings();
    if (chance(0.05)) text += ", 7, \"extra\"";
    text += "]";
    if (chance(0.15)) text = malformed(std::move(text));
    return text;
  }

  // A chart long enough to be read in parts, odd values rarer, texts that look like the
  // places a list is cut, and now and then a fault near one of those places.
  std::string long_request() {
    odd_ = chance(0.5) ? 0.0 : 0.0004;
    cut_looks_ = chance(0.5) ? 0.0 : 0.01;
    length_ = {2500, 3500};
    std::string text = "[" + candles() + "," + settings() + "]";
    length_ = {40, 120};
    cut_looks_ = 0.0;
    if (chance(0.3)) text = broken_near_a_cut(std::move(text));
    return text;
  }

 private:
  bool chance(double p) { return g_.random() < p; }
  std::int64_t pick(std::int64_t lo, std::int64_t hi) { return g_.randint(lo, hi); }

  template <std::size_t N>
  const char* one_of(const std::array<const char*, N>& xs) {
    return xs[static_cast<std::size_t>(pick(0, N - 1))];
  }

  static std::string real(double x) { return common::dump(Json(x)); }

  // Mostly a plain price; now and then a value that some reading treats apart.
  std::string price(double x) {
    if (!chance(odd_)) return chance(0.2) ? std::to_string(static_cast<std::int64_t>(x * 100)) : real(x);
    static constexpr std::array<const char*, 18> odd = {
        "\"1.5\"", "true", "false", "null", "NaN", "Infinity", "-Infinity", "-0", "-0.0", "1E2", "1e400",
        "[]", "{}", "18446744073709551615", "9223372036854775808", "123456789012345678901234", "\"x\"",
        "1.7976931348623157e308"};
    return one_of(odd);
  }

  std::string time(std::int64_t t) {
    if (!chance(odd_)) return chance(0.1) ? real(static_cast<double>(t)) : std::to_string(t);
    static constexpr std::array<const char*, 16> odd = {
        "\"1700000000\"", "\"12.5\"", "\" 42 \"", "true", "false", "null", "0", "0.0", "-1", "12.75",
        "NaN", "[1]", "[]", "\"\"", "18446744073709551615", "{\"a\":1}"};
    return one_of(odd);
  }

  std::string volume() {
    static constexpr std::array<const char*, 10> odd = {"0", "-5", "\"12\"", "\"x\"", "true", "null",
                                                        "Infinity", "NaN", "1e3", "[]"};
    return chance(odd_) ? one_of(odd) : std::to_string(pick(0, 5000));
  }

  std::string field(const char* key, const std::string& value) {
    return std::string(chance(0.02) ? " \"" : "\"") + key + "\":" + (chance(0.02) ? " " : "") + value;
  }

  std::string record(std::int64_t t, double o, double h, double l, double c) {
    std::vector<std::string> fields = {field("time", time(t)), field("open", price(o)), field("high", price(h)),
                                       field("low", price(l)), field("close", price(c))};
    if (chance(0.7)) fields.push_back(field("volume", volume()));
    if (chance(0.05)) fields.push_back(field("flowVol", volume()));
    if (chance(odd_)) fields.erase(fields.begin() + pick(0, static_cast<std::int64_t>(fields.size()) - 1));
    if (chance(odd_)) fields.push_back(field("close", price(c + 0.5)));  // a repeated key
    if (chance(odd_)) fields.push_back(field("note", chance(0.5) ? "\"caf\\u00e9\"" : "[1,2]"));
    if (chance(odd_ / 3)) fields.push_back(field("op\\u0065n", price(o)));
    if (chance(cut_looks_)) fields.push_back(field("note", chance(0.5) ? "\"a},{b\"" : "\"q\\\"},{\\\"r\""));
    if (chance(0.3)) std::swap(fields[0], fields[static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(fields.size()) - 1))]);
    std::string out = "{";
    for (std::size_t i = 0; i < fields.size(); ++i) out += (i ? "," : "") + fields[i];
    return out + "}";
  }

  std::string candles() {
    if (chance(0.02)) return chance(0.5) ? "{}" : "\"candles\"";
    const std::int64_t n = chance(0.1) ? pick(0, length_.first) : pick(length_.first, length_.second);
    const std::int64_t step = chance(0.9) ? 900 : 86400;
    std::int64_t t = 1'700'000'000 + pick(0, 86400);
    double close = 100.0 + static_cast<double>(pick(0, 100));
    std::string out = "[";
    for (std::int64_t k = 0; k < n; ++k) {
      if (k) out += chance(0.01) ? " , " : ",";
      if (chance(odd_)) {
        static constexpr std::array<const char*, 6> stray = {"1", "\"bar\"", "null", "true", "[]", "[1,2]"};
        out += one_of(stray);
        continue;
      }
      const double open = close;
      close = open + g_.uniform(-1.5, 1.5);
      const double high = std::max(open, close) + g_.uniform(0.0, 0.8);
      const double low = std::min(open, close) - g_.uniform(0.0, 0.8);
      out += record(t, open, high, low, close);
      t += step;
    }
    return out + "]";
  }

  std::string settings() {
    static constexpr std::array<const char*, 12> cfgs = {
        "{}", "{\"swing\":3}", "{\"swing\":\"4\",\"blocks\":2.5}", "null", "{\"minGapAtr\":0}",
        "{\"length\":7,\"left\":2,\"right\":2,\"zones\":\"percentile\",\"lookback\":50}",
        "{\"pivotLeft\":3,\"pivotRight\":2,\"showWeak\":true}", "{\"rangeMinutes\":30,\"tzMinutes\":0}",
        "{\"zones\":\"classic\",\"hidden\":false}", "[]", "{\"t1\":NaN}", "{\"sessionStart\":\"09:30\"}"};
    return one_of(cfgs);
  }

  std::string malformed(std::string text) {
    switch (pick(0, 5)) {
      case 0: return text.substr(0, static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(text.size()) - 1)));
      case 1: text[static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(text.size()) - 1))] = '}'; return text;
      case 2: return text + " x";
      case 3: return text + "]";
      case 4: return "[\"\xff\xfe\"," + text.substr(1);
      default: return "[\"\\ud800\"," + text.substr(1);
    }
  }

  // A fault at the first `},{` after a few even steps through the text, where a reader in
  // parts is likely to cut.
  std::string broken_near_a_cut(std::string text) {
    const auto steps = static_cast<std::size_t>(pick(2, 8));
    const std::size_t at = text.find("},{", static_cast<std::size_t>(pick(1, static_cast<std::int64_t>(steps) - 1)) *
                                                text.size() / steps);
    if (at == std::string::npos) return text;
    static constexpr std::array<const char*, 6> faults = {"},,{", "}{", "},NaN,{", "},[1],{", "}],[{", "},\"x,{"};
    return text.replace(at, 3, one_of(faults));
  }

  common::Mt19937 g_;
  double odd_ = 0.0;
  double cut_looks_ = 0.0;
  std::pair<std::int64_t, std::int64_t> length_ = {40, 120};
};

using host::page_text;

// The general path as the host took it before entries had text forms.
host::CallResult general(const std::string& name, const std::string& text) {
  Json args;
  try {
    args = common::parse(text);
  } catch (const common::ValueError& e) {
    return {400, Json{{"error", e.what()}, {"kind", "ValueError"}}, std::nullopt};
  }
  return host::call(name, args);
}

// Both paths on one request: the same status and the same reply bytes.
void expect_same_replies(const char* name, const std::string& text, int k, std::map<std::string, int>& ok) {
  const host::CallResult got = host::call_text(name, text, page_text());
  const host::CallResult want = general(name, text);
  ASSERT_EQ(got.status, want.status) << name << " case " << k << ": " << text.substr(0, 400);
  ASSERT_EQ(host::reply_text(got, page_text()), common::dump(want.reply, page_text()))
      << name << " case " << k << ": " << text.substr(0, 400);
  if (got.status == 200) ++ok[name];
}

TEST(EngineTextForms, AnswerByteForByteAsTheGeneralPath) {
  const common::WriteOptions& out = page_text();
  RequestMaker maker(20260101);
  int fast = 0;
  constexpr int CASES = 2000;
  std::map<std::string, int> ok;
  for (int k = 0; k < CASES; ++k) {
    const std::string text = maker.request();
    if (common::read_candle_call(text)) ++fast;
    for (const char* name : ENGINES) {
      const host::CallResult got = host::call_text(name, text, out);
      const host::CallResult want = general(name, text);
      ASSERT_EQ(got.status, want.status) << name << " case " << k << ": " << text;
      ASSERT_EQ(host::reply_text(got, out), common::dump(want.reply, out)) << name << " case " << k << ": " << text;
      if (got.status == 200) ++ok[name];
    }
  }
  // Most requests take the fast path, and every engine gets as far as a full analysis often.
  EXPECT_GT(fast, CASES / 2);
  for (const char* name : ENGINES) EXPECT_GT(ok[name], CASES / 5) << name;
}

// Charts long enough to be read in parts on several threads, with texts and faults where
// the parts are likely to be cut.
TEST(EngineTextForms, AnswerLongChartsByteForByteAsTheGeneralPath) {
  RequestMaker maker(20261228);
  constexpr int CASES = 16;
  int fast = 0;
  std::map<std::string, int> ok;
  for (int k = 0; k < CASES; ++k) {
    const std::string text = maker.long_request();
    if (common::read_candle_call(text)) ++fast;
    for (const char* name : ENGINES) {
      expect_same_replies(name, text, k, ok);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(fast, CASES / 4);
  for (const char* name : ENGINES) EXPECT_GT(ok[name], 0) << name;
}

}  // namespace

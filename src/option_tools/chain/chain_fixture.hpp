// Test helpers of the chain pages: a scripted day (the minute shown and its series) served
// through the data-layer seam, and run(body) on it in replay mode.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json/json_text.hpp"
#include "option_tools/chain/chain_tools.hpp"
#include "option_tools/test_support.hpp"
#include "testing/sentences.hpp"

namespace tolvex::fixtures {

// 2025-01-06 10:15 IST.
inline constexpr double kShown = kMondayOpen + 3600.0;

// A snapshot of `n` strikes from `first` by 50 around a spot of 24010, every contract
// priced, with quotes, IV, previous close and OI set, and `T` so the Greeks exist.
inline std::shared_ptr<ChainSnapshot> chain_snap(double ts, int n = 5, double first = 23900.0,
                                                 common::Json extra = common::Json::object()) {
  common::Json strikes = common::Json::array();
  common::Json ce = common::Json::object(), pe = common::Json::object();
  for (const char* k : {"ltp", "oi", "prevOi", "volume", "iv", "bid", "ask", "prevClose"}) {
    ce[k] = common::Json::array();
    pe[k] = common::Json::array();
  }
  for (int i = 0; i < n; ++i) {
    const double k = first + 50.0 * i;
    strikes.push_back(k);
    const double c = std::max(24010.0 - k, 0.0) + 60.0 + i, p = std::max(k - 24010.0, 0.0) + 50.0 + 2 * i;
    for (auto [side, price, oi] : {std::tuple{&ce, c, 1000 + 100 * i}, std::tuple{&pe, p, 2000 - 100 * i}}) {
      (*side)["ltp"].push_back(price);
      (*side)["oi"].push_back(oi);
      (*side)["prevOi"].push_back(oi - 50);
      (*side)["volume"].push_back(500 + 10 * i);
      (*side)["iv"].push_back(0.13);
      (*side)["bid"].push_back(price - 0.5);
      (*side)["ask"].push_back(price + 0.5);
      (*side)["prevClose"].push_back(price - 5.0);
    }
  }
  common::Json rec = {{"strikes", strikes}, {"ce", ce}, {"pe", pe}, {"T", 0.01}, {"spotPrev", 23950.0}};
  for (auto& [k, v] : extra.items()) rec[k] = v;
  return make_snap(ts, rec);
}

// Gives the snapshot its whole-chain totals.
inline void set_agg(ChainSnapshot& s, quendal::Agg a) {
  s.agg = a;
  s.mark(quendal::Key::agg);
}

inline quendal::Agg totals(double ce_oi, double pe_oi, double ce_vol = 0.0, double pe_vol = 0.0) {
  quendal::Agg a;
  a.ceOi = ce_oi;
  a.peOi = pe_oi;
  a.ceVol = ce_vol;
  a.peVol = pe_vol;
  a.ceChg = 10.0;
  a.peChg = 30.0;
  a.pcr = pe_oi / ce_oi;
  a.maxPain = quendal::NULL_VALUE;
  a.strikes = 0.0;
  return a;
}

// A page over a scripted day: `shown` is the minute every load returns, `day` its series;
// `others` answers a second expiry's day series, `malformed` refuses an expiry text with the
// data layer's ValueError sentence; any other expiry has no data (DataError).
class ChainPage : public DataDirTest {
 protected:
  std::shared_ptr<ChainSnapshot> shown = chain_snap(kShown);
  Series day;
  std::map<std::string, Series> others;
  std::map<std::string, std::string> malformed;

  void SetUp() override {
    DataDirTest::SetUp();
    DataLayer d;
    d.resolve_source = [](const std::string&, const std::string&) { return std::string("dhan"); };
    d.chain_at = [this](auto&&...) { return SnapshotPtr(shown); };
    d.day_series = [this](const std::string&, const std::string& expiry, const std::string&, const std::string&) {
      if (expiry == shown->expiry) return day;
      if (const auto bad = malformed.find(expiry); bad != malformed.end()) throw common::ValueError(bad->second);
      const auto it = others.find(expiry);
      if (it == others.end()) throw common::DataError("No such expiry.");
      return it->second;
    };
    scoped_ = std::make_unique<ScopedDataLayer>(std::move(d));
  }
  void TearDown() override {
    scoped_.reset();
    DataDirTest::TearDown();
  }

  // The day as minutes from `from` to the minute shown (both included), every `step` seconds.
  void minutes(double from, double step = 60.0) {
    day.clear();
    for (double t = from; t < shown->ts; t += step) day.push_back(chain_snap(t));
    day.push_back(shown);
  }

  common::Json call(const std::string& tool, common::Json params = common::Json::object()) {
    return run(common::Json{{"tool", tool}, {"mode", "hist"}, {"day", "2025-01-06"}, {"ts", kShown},
                            {"params", std::move(params)}});
  }

 private:
  std::unique_ptr<ScopedDataLayer> scoped_;
};

}  // namespace tolvex::fixtures

// The names every chain page test reads unqualified: `using namespace chain_tests;`.
namespace tolvex::chain_tests {
using common::Json;
using fixtures::chain_snap;
using fixtures::kMondayOpen;
using fixtures::kShown;
using fixtures::set_agg;
using fixtures::totals;
using testing_support::keys_of;
using testing_support::throws_sentence;
}  // namespace tolvex::chain_tests

// Test helpers of the premium charts: minutes of a small chain with chosen prices, stored
// in a fresh store, and the tools called through run on that stored day.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json/json_text.hpp"
#include "option_tools/test_support.hpp"
#include "testing/fake_clock.hpp"
#include "testing/sentences.hpp"

namespace tolvex::fixtures {

// The stored day of kMondayOpen.
inline constexpr const char* kDay = "2025-01-06";

// kMondayOpen plus minutes and seconds.
inline double minute(double m, double seconds = 0.0) { return kMondayOpen + m * 60.0 + seconds; }

// One side's record with the given prices; the other columns are filled to length.
inline common::Json side_of(const common::Json& ltp, const common::Json& extra = common::Json::object()) {
  const std::size_t n = ltp.size();
  common::Json side = {{"ltp", ltp},
                       {"oi", common::Json(std::vector<int>(n, 1000))},
                       {"prevOi", common::Json(std::vector<int>(n, 900))},
                       {"volume", common::Json(std::vector<int>(n, 10))},
                       {"iv", common::Json(std::vector<double>(n, 0.12))},
                       {"bid", common::Json(std::vector<double>(n, 0.0))},
                       {"ask", common::Json(std::vector<double>(n, 0.0))},
                       {"prevClose", common::Json(std::vector<double>(n, 0.0))}};
  for (const auto& [k, v] : extra.items()) side[k] = v;
  return side;
}

// A side given as its prices, or as a record of columns with at least `ltp`.
inline common::Json side_of_any(const common::Json& side) {
  return side.is_object() ? side_of(side["ltp"], side) : side_of(side);
}

// A minute of a chain with these strikes and prices, spot and further keys.
inline std::shared_ptr<ChainSnapshot> chain_minute(double ts, double spot, const common::Json& strikes,
                                                   const common::Json& ce, const common::Json& pe,
                                                   common::Json extra = common::Json::object()) {
  common::Json keys = {{"spot", spot},          {"strikes", strikes}, {"ce", side_of_any(ce)},
                       {"pe", side_of_any(pe)}, {"T", 0.01},          {"fwd", spot}};
  for (const auto& [k, v] : extra.items()) keys[k] = v;
  return make_snap(ts, keys);
}

// A wide chain at `ts`: `n` whole strikes from `first` by 50, spot on the middle one, every
// price 100 plus the strike's position.
inline std::shared_ptr<ChainSnapshot> wide_minute(double ts, int n, int first) {
  common::Json k = common::Json::array(), ltp = common::Json::array();
  for (int i = 0; i < n; ++i) {
    k.push_back(first + 50 * i);
    ltp.push_back(100.0 + i);
  }
  return chain_minute(ts, first + 50.0 * (n / 2), k, ltp, ltp);
}

// A store of the test's own and a clock after the stored day; the tools run on the stored
// day of the fixtures' expiry.
class PremiumDay : public DataDirTest {
 protected:
  testing_support::ScopedFakeClock clock{kMondayOpen + 3 * 86400.0};
  std::unique_ptr<quendal::Store> own;

  void SetUp() override {
    DataDirTest::SetUp();
    own = std::make_unique<quendal::Store>(dir() / "premium.sqlite");
    quendal::detail::set_routing_store(own.get());
  }
  void TearDown() override {
    quendal::detail::set_routing_store(nullptr);
    own.reset();
    DataDirTest::TearDown();
  }

  void store(const ChainSnapshot& s) { own->put(s); }

  // The tool's reply on the stored day at the minute `ts` (none: the last one).
  common::Json call(const std::string& tool, const common::Json& params,
                    std::optional<double> ts = std::nullopt) {
    common::Json body = {{"tool", tool},  {"source", "nse"},         {"mode", "hist"},
                         {"day", kDay},   {"expiry", "2025-01-09"}, {"params", params}};
    if (ts) body["ts"] = *ts;
    return run(body);
  }
};

// A day the test scripts snapshot by snapshot (the store keeps one reading per minute):
// the tools run on the last snapshot in replay mode.
class ScriptedPremiumDay : public DataDirTest {
 protected:
  testing_support::ScopedFakeClock clock{kMondayOpen + 3 * 86400.0};
  std::optional<ScopedDataLayer> layer;

  void script(Series day) {
    layer.reset();
    DataLayer d;
    d.chain_at = [day](auto&&...) { return day.back(); };
    d.day_series = [day](auto&&...) { return day; };
    d.resolve_source = [](const std::string&, const std::string&) { return std::string("nse"); };
    layer.emplace(std::move(d));
  }

  common::Json call(const std::string& tool, const common::Json& params = common::Json::object()) {
    return run(common::Json{{"tool", tool}, {"source", "nse"}, {"mode", "hist"}, {"day", kDay}, {"params", params}});
  }
};

// A live request outside the session with nothing stored: the day's series is empty.
class EmptyDay : public DataDirTest {
 protected:
  testing_support::ScopedFakeClock clock{kMondayOpen - 3600};
  ScopedDataLayer layer{[] {
    DataLayer d;
    d.chain_at = [](auto&&...) { return SnapshotPtr(make_snap(kMondayOpen - 3600)); };
    d.day_series = [](auto&&...) { return Series{}; };
    d.resolve_source = [](const std::string&, const std::string&) { return std::string("dhan"); };
    d.market_context = [](const std::string&) { return common::Json::object(); };
    return d;
  }()};

  common::Json call(const std::string& tool, const common::Json& params = common::Json::object()) {
    return run(common::Json{{"tool", tool}, {"source", "dhan"}, {"params", params}});
  }
};

using testing_support::keys_of;

inline std::string text(const common::Json& j) { return common::dump(j); }

}  // namespace tolvex::fixtures

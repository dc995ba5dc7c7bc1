// Test helpers of the trade store: a temporary archive directory and chunks built from ids
// and times.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "order_flow/pellum/pellum.hpp"
#include "testing/data_dir.hpp"

namespace pellum_test {

// A fresh directory used as DISK_DIR for the life of the object; removed afterwards.
class TempDiskDir {
 public:
  TempDiskDir() : folder_("pellum-test"), previous_(pellum::DISK_DIR().get()) {
    pellum::DISK_DIR().set(folder_.path().string());
  }
  ~TempDiskDir() { pellum::DISK_DIR().set(previous_); }
  TempDiskDir(const TempDiskDir&) = delete;
  TempDiskDir& operator=(const TempDiskDir&) = delete;

  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  testing_support::TempFolder folder_;  // removed after the setting goes back
  std::string previous_;
};

// A chunk of trades with these ids and times; price 100 + id / 100, quantity 1, sides
// alternating buy and sell.
inline pellum::TradeArrays trades(const std::vector<std::int64_t>& ids, const std::vector<std::int64_t>& times) {
  std::vector<double> p, q;
  std::vector<std::int8_t> s;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    p.push_back(100.0 + static_cast<double>(ids[i]) / 100.0);
    q.push_back(1.0);
    s.push_back(i % 2 ? -1 : 1);
  }
  return pellum::make_trade_arrays(ids, times, p, q, s);
}

// Ids first..last with times base_ms + (id - first) ms.
inline pellum::TradeArrays run(std::int64_t first, std::int64_t last, std::int64_t base_ms) {
  std::vector<std::int64_t> ids, times;
  for (std::int64_t id = first; id <= last; ++id) {
    ids.push_back(id);
    times.push_back(base_ms + (id - first));
  }
  return trades(ids, times);
}

// The ids the store holds now, oldest first.
inline std::vector<std::int64_t> ids_of(pellum::TradeStore& s) {
  const pellum::TradeArrays a = s.arrays();
  return {a.id.begin(), a.id.end()};
}

// A clock the test sets by hand, for a store's `now`.
struct ManualNow {
  std::shared_ptr<std::atomic<double>> t = std::make_shared<std::atomic<double>>(0.0);
  pellum::Now fn() const {
    return [t = t] { return t->load(); };
  }
  void set(double v) const { *t = v; }
};

}  // namespace pellum_test

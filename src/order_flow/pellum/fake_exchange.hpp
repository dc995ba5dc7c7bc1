// A scripted exchange for the store's tests: one market with trades 1..last (trade i at
// base_ms + i * step_ms), answered page by page as the REST API would, with errors to
// raise on chosen calls and a record of what was asked.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "order_flow/pellum/pellum.hpp"

namespace pellum_test {

class FakeExchange {
 public:
  FakeExchange(std::int64_t last, std::int64_t base_ms, std::int64_t step_ms = 1)
      : last_(last), base_ms_(base_ms), step_ms_(step_ms) {}

  static common::Json row(std::int64_t id, std::int64_t t) {
    return {{"a", id}, {"p", "100.5"}, {"q", "0.25"}, {"f", id}, {"l", id}, {"T", t}, {"m", id % 2 == 0}};
  }
  std::int64_t time_of(std::int64_t id) const { return base_ms_ + id * step_ms_; }

  // The fetch to give a store.
  pellum::Fetch fetch() {
    return [this](const std::string&, const std::string&, const common::Json& params) { return page(params); };
  }

  common::Json page(const common::Json& params) {
    std::int64_t from;
    std::int64_t last;
    {
      std::lock_guard guard(mutex_);
      asked_.push_back(params.contains("fromId") ? std::optional<std::int64_t>(params["fromId"].get<std::int64_t>())
                                                 : std::nullopt);
      if (!errors_.empty()) {
        pellum::HttpError e = errors_.front();
        errors_.pop_front();
        throw e;
      }
      last = last_;
    }
    from = params.contains("fromId") ? params["fromId"].get<std::int64_t>() : std::max<std::int64_t>(1, last - 999);
    common::Json rows = common::Json::array();
    for (std::int64_t id = std::max<std::int64_t>(from, first_); id <= last && rows.size() < 1000; ++id) {
      rows.push_back(row(id, time_of(id)));
    }
    return rows;
  }

  void raise_next(long code, common::http::Headers headers = {}) {
    std::lock_guard guard(mutex_);
    errors_.emplace_back("https://fake/", code, "Refused", std::move(headers), "");
  }
  void set_last(std::int64_t last) {
    std::lock_guard guard(mutex_);
    last_ = last;
  }
  void set_first(std::int64_t first) {
    std::lock_guard guard(mutex_);
    first_ = first;
  }
  // fromId of every call in order; nullopt for a newest page.
  std::vector<std::optional<std::int64_t>> asked() const {
    std::lock_guard guard(mutex_);
    return asked_;
  }
  void clear() {
    std::lock_guard guard(mutex_);
    asked_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::int64_t last_;
  std::int64_t first_ = 0;
  std::int64_t base_ms_;
  std::int64_t step_ms_;
  std::deque<pellum::HttpError> errors_;
  std::vector<std::optional<std::int64_t>> asked_;
};

}  // namespace pellum_test

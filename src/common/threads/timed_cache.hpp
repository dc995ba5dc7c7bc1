// A map of values with the time each was stored, behind a mutex of its own. Every call
// holds the lock for one lookup or one store, never across the work that makes a value.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <limits>
#include <map>
#include <mutex>
#include <optional>

namespace common {

template <class Key, class Value>
class TimedCache {
 public:
  struct Stamped {
    double stamp;
    Value value;
  };

  static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

  TimedCache() = default;
  // At most `max_entries`: a new key beyond the bound pushes out the earliest inserted one.
  explicit TimedCache(std::size_t max_entries) : max_entries_(max_entries) {}

  TimedCache(const TimedCache&) = delete;
  TimedCache& operator=(const TimedCache&) = delete;

  // A copy of the entry, for callers whose freshness rule needs the stamp.
  std::optional<Stamped> find(const Key& key) const {
    std::lock_guard guard(lock_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }

  // The value when it was stored less than `max_age` seconds before `now`.
  std::optional<Value> get(const Key& key, double now, double max_age) const {
    std::lock_guard guard(lock_);
    auto it = entries_.find(key);
    if (it == entries_.end() || !(now - it->second.stamp < max_age)) return std::nullopt;
    return it->second.value;
  }

  void put(const Key& key, Value value, double now) {
    std::lock_guard guard(lock_);
    store(key, Stamped{now, std::move(value)});
  }

  // One value under several keys with one stamp, so no reader sees only some of them.
  void put_all(std::initializer_list<Key> keys, const Value& value, double now) {
    std::lock_guard guard(lock_);
    for (const Key& key : keys) store(key, Stamped{now, value});
  }

  void erase(const Key& key) {
    std::lock_guard guard(lock_);
    if (entries_.erase(key) == 0 || max_entries_ == kUnbounded) return;
    order_.erase(std::find(order_.begin(), order_.end(), key));
  }

  void clear() {
    std::lock_guard guard(lock_);
    entries_.clear();
    order_.clear();
  }

  std::size_t size() const {
    std::lock_guard guard(lock_);
    return entries_.size();
  }

 private:
  // A stored-again key keeps its place in the insertion order.
  void store(const Key& key, Stamped entry) {
    const bool inserted = entries_.insert_or_assign(key, std::move(entry)).second;
    if (!inserted || max_entries_ == kUnbounded) return;
    order_.push_back(key);
    if (entries_.size() > max_entries_) {
      entries_.erase(order_.front());
      order_.pop_front();
    }
  }

  mutable std::mutex lock_;
  std::map<Key, Stamped> entries_;
  std::deque<Key> order_;  // keys in insertion order; kept only when bounded
  std::size_t max_entries_ = kUnbounded;
};

}  // namespace common

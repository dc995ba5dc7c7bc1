// TradeArrays: one run of exchange trades as five aligned, typed arrays (id, time, price,
// quantity, side) in shared, immutable storage, so a whole and its slices share one copy.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/big_storage.hpp"

namespace pellum {

// One immutable array in reference-counted storage, or a view into part of one. Copies and
// views share the storage; nothing ever writes to it after it is built, so a reader keeps
// its values however the store that handed it out changes later.
template <class T>
class Column {
 public:
  Column() = default;
  // Takes the values over.
  explicit Column(std::vector<T> values) {
    auto owner = std::make_shared<const std::vector<T>>(std::move(values));
    data_ = owner->data();
    size_ = owner->size();
    owner_ = std::shared_ptr<const void>(owner, owner.get());
  }
  // An array of `n` elements written once by `fill(std::span<T>)`, frozen afterwards.
  template <class Fill>
  static Column build(std::size_t n, Fill&& fill);

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const T* data() const noexcept { return data_; }
  const T* begin() const noexcept { return data_; }
  const T* end() const noexcept { return data_ + size_; }
  std::span<const T> span() const noexcept { return {data_, size_}; }
  // Unchecked, as a span's; `at` checks.
  const T& operator[](std::size_t i) const noexcept { return data_[i]; }
  const T& at(std::size_t i) const {
    if (i >= size_) throw std::out_of_range("trade array index out of range");
    return data_[i];
  }
  const T& front() const { return at(0); }
  const T& back() const { return at(size_ - 1); }

  // Elements [from, to) as a view sharing this storage; both ends are clamped to the size.
  Column view(std::size_t from, std::size_t to) const {
    to = std::min(to, size_);
    from = std::min(from, to);
    Column c = *this;
    c.data_ = data_ + from;
    c.size_ = to - from;
    return c;
  }
  // True when both read the very same elements of one storage (no copy between them).
  bool same_storage(const Column& other) const noexcept {
    return data_ == other.data_ && size_ == other.size_;
  }

 private:
  template <class>
  friend class ColumnBuilder;
  std::shared_ptr<const void> owner_;
  const T* data_ = nullptr;
  std::size_t size_ = 0;
};

// Storage for one new Column: written through `values()` while it is built, frozen by
// `finish()`, which hands it out (the builder is empty afterwards).
template <class T>
class ColumnBuilder {
 public:
  explicit ColumnBuilder(std::size_t n) : storage_(common::allocate_storage(n * sizeof(T))), size_(n) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>);
  }
  std::span<T> values() noexcept { return {static_cast<T*>(storage_.get()), size_}; }
  // The first `n` elements (at most the size built) as the column.
  Column<T> finish(std::size_t n) && {
    Column<T> c;
    c.data_ = static_cast<const T*>(storage_.get());
    c.size_ = std::min(n, size_);
    c.owner_ = std::move(storage_);
    size_ = 0;
    return c;
  }
  Column<T> finish() && { return std::move(*this).finish(size_); }

 private:
  std::shared_ptr<void> storage_;
  std::size_t size_;
};

template <class T>
template <class Fill>
Column<T> Column<T>::build(std::size_t n, Fill&& fill) {
  ColumnBuilder<T> builder(n);
  fill(builder.values());
  return std::move(builder).finish();
}

// The element types the five arrays stand for. The arrays of a store that holds nothing
// are five empty 64-bit float arrays; every other TradeArrays carries the types of its
// members below.
enum class TradeTypes { kTrade, kEmptyFloats };

// Five aligned arrays of one length n: element k of each describes the same aggregate
// trade. A store's TradeArrays run oldest first with `id` strictly increasing and `t`
// never falling. Build one with make_trade_arrays (which checks the lengths) or take one
// from a store; `view` cuts all five at once without copying.
struct TradeArrays {
  Column<std::int64_t> id;    // the exchange's aggregate-trade id
  Column<std::int64_t> t;     // trade time, milliseconds since the Unix epoch (UTC)
  Column<double> p;           // price
  Column<double> q;           // quantity
  Column<std::int8_t> side;   // +1 the buyer took the offer, -1 the seller hit the bid
  TradeTypes types = TradeTypes::kTrade;

  std::size_t size() const noexcept { return id.size(); }
  bool empty() const noexcept { return id.empty(); }
  // Rows [from, to) of all five, sharing storage; ends clamped to the size.
  TradeArrays view(std::size_t from, std::size_t to) const {
    return {id.view(from, to), t.view(from, to), p.view(from, to), q.view(from, to), side.view(from, to), types};
  }
};

// Five arrays of one length as a TradeArrays; std::invalid_argument when lengths differ.
TradeArrays make_trade_arrays(std::vector<std::int64_t> id, std::vector<std::int64_t> t, std::vector<double> p,
                              std::vector<double> q, std::vector<std::int8_t> side);

}  // namespace pellum

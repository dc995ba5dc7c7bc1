// The bytes read from a connection and not used yet: a head, a chunked body's pieces, the
// start of a pipelined request. It grows only to what is asked of it, so what it will take is
// known, and charged, before it takes it.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include <boost/asio/buffer.hpp>

namespace host::front {

class ReadBuffer {
 public:
  std::string_view data() const { return {store_.get() + begin_, end_ - begin_}; }
  std::size_t size() const { return end_ - begin_; }
  std::size_t capacity() const { return capacity_; }
  // The capacity it will have once `more` bytes are prepared.
  std::size_t capacity_for(std::size_t more) const { return std::max(capacity_, size() + more); }

  void consume(std::size_t n) {
    begin_ += std::min(n, size());
    if (begin_ == end_) begin_ = end_ = 0;
  }
  // Room for `more` bytes after what it holds.
  boost::asio::mutable_buffer prepare(std::size_t more) {
    const std::size_t held = size();
    if (held + more > capacity_) {
      // Not zeroed: only what a read commits is ever looked at.
      auto grown = std::make_unique_for_overwrite<char[]>(held + more);
      if (held > 0) std::memcpy(grown.get(), store_.get() + begin_, held);
      store_ = std::move(grown);
      capacity_ = held + more;
      begin_ = 0;
      end_ = held;
    } else if (end_ + more > capacity_) {
      std::memmove(store_.get(), store_.get() + begin_, held);
      begin_ = 0;
      end_ = held;
    }
    return {store_.get() + end_, more};
  }
  void commit(std::size_t n) { end_ = std::min(end_ + n, capacity_); }
  // A connection that waits holds no buffer.
  void release_if_empty() {
    if (size() > 0) return;
    store_.reset();
    capacity_ = begin_ = end_ = 0;
  }

 private:
  std::unique_ptr<char[]> store_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace host::front

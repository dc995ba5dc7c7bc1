#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include <simdjson.h>

#include "common/threads/thread_kept.hpp"

namespace common {

// Thrown by the fast text readers for anything they leave to the general reader.
struct TextDecline {};

// The value of a simdjson result, or TextDecline when simdjson reports an error.
template <class T>
T take(simdjson::simdjson_result<T>&& r) {
  T v;
  if (std::move(r).get(v) != simdjson::SUCCESS) throw TextDecline{};
  return v;
}

// An on-demand reading of the pieces of a text, one after the other, through the thread's
// parser and padded copy, kept across readings (so a small text allocates nothing and a
// stream of large ones reuses warm memory) until release_thread_kept() frees them at a quiet
// moment. The document lives as long as the reading; one reading at a time per thread.
class PaddedReading {
 public:
  explicit PaddedReading(std::initializer_list<std::string_view> pieces) : b_(buffers().lease()) {
    std::size_t size = 0;
    for (std::string_view p : pieces) size += p.size();
    b_->padded.reserve(size + simdjson::SIMDJSON_PADDING);
    b_->padded.clear();
    for (std::string_view p : pieces) b_->padded.append(p);
    doc_ = take(b_->parser.iterate(b_->padded.data(), b_->padded.size(), b_->padded.capacity()));
  }
  PaddedReading(const PaddedReading&) = delete;
  PaddedReading& operator=(const PaddedReading&) = delete;

  simdjson::ondemand::document& document() { return doc_; }

 private:
  struct Buffers {
    simdjson::ondemand::parser parser;
    std::string padded;
  };
  static ThreadKept<Buffers>& buffers() {
    thread_local ThreadKept<Buffers> b;
    return b;
  }
  ThreadKept<Buffers>::Lease b_;
  simdjson::ondemand::document doc_;
};

}  // namespace common

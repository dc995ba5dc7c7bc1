#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include <simdjson.h>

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

// What the thread's parser and padded copy may keep between readings: one rare large text
// would otherwise hold its peak (a few times its size) for as long as the thread lives, in
// every thread it was read on.
inline constexpr std::size_t KEPT_READING_BYTES = std::size_t{1} << 20;

// An on-demand reading of the pieces of a text, one after the other, through the thread's
// parser and padded copy (reused across readings, so a small text allocates nothing). The
// document lives as long as the reading; one reading at a time per thread.
class PaddedReading {
 public:
  explicit PaddedReading(std::initializer_list<std::string_view> pieces) : b_(buffers()) {
    std::size_t size = 0;
    for (std::string_view p : pieces) size += p.size();
    b_.padded.reserve(size + simdjson::SIMDJSON_PADDING);
    b_.padded.clear();
    for (std::string_view p : pieces) b_.padded.append(p);
    try {
      doc_ = take(b_.parser.iterate(b_.padded.data(), b_.padded.size(), b_.padded.capacity()));
    } catch (...) {
      release();
      throw;
    }
  }
  ~PaddedReading() { release(); }
  PaddedReading(const PaddedReading&) = delete;
  PaddedReading& operator=(const PaddedReading&) = delete;

  simdjson::ondemand::document& document() { return doc_; }

 private:
  struct Buffers {
    simdjson::ondemand::parser parser;
    std::string padded;
  };
  void release() {
    if (b_.padded.capacity() > KEPT_READING_BYTES) std::string().swap(b_.padded);
    if (b_.parser.capacity() > KEPT_READING_BYTES) b_.parser = simdjson::ondemand::parser();
  }
  static Buffers& buffers() {
    thread_local Buffers b;
    return b;
  }
  Buffers& b_;
  simdjson::ondemand::document doc_;
};

}  // namespace common

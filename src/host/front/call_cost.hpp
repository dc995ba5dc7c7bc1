// What a call is taken to hold of the memory budget while it runs: its body, and the values
// it holds (told by its commas, counted as the bytes arrive, so how a body is spaced cannot
// make it look smaller and the network thread makes no second pass over it).
#pragma once

#include <cstddef>
#include <string_view>

namespace host::front {

class CallCost {
 public:
  // A long list of numbers, read into values and answered with a list as long, takes some
  // 100 bytes a number; the body itself is held twice (its text and what is read from it).
  static constexpr std::size_t kBytesPerBodyByte = 2;
  static constexpr std::size_t kBytesPerValue = 112;
  // A call costs at least this, so a crowd of tiny calls is bounded too.
  static constexpr std::size_t kFloor = 64 * 1024;

  // Body bytes as they arrive, each once (a chunked body's framing may count: never less).
  void arrived(std::string_view bytes);
  // The estimate, at most `most` (a call larger than that is not held back by others).
  std::size_t estimate(std::size_t most) const;
  void reset() { *this = CallCost{}; }

 private:
  std::size_t bytes_ = 0;
  std::size_t commas_ = 0;
};

}  // namespace host::front

// What a call is taken to hold of the memory budget while it runs: its body, the values it
// holds (told by its commas, counted as the bytes arrive, so how a body is spaced cannot make
// it look smaller and the network thread makes no second pass over it), and the reply its
// entry gave last time (a call on a small body may answer with much: a day of the MOCK
// market). Every call takes at least a floor, so a crowd of calls that look small is bounded
// by the budget before their replies are known.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace host::front {

class CallCost {
 public:
  // A long list of numbers, read into values and answered with a list as long, takes some
  // 100 bytes a number; the body itself is held twice (its text and what is read from it).
  static constexpr std::size_t kBytesPerBodyByte = 2;
  static constexpr std::size_t kBytesPerValue = 112;

  // Body bytes as they arrive, each once (a chunked body's framing may count: never less).
  void arrived(std::string_view bytes);
  std::size_t of_body() const;
  void reset() { *this = CallCost{}; }

 private:
  std::size_t bytes_ = 0;
  std::size_t commas_ = 0;
};

// The size of the reply each entry gave last.
class ReplySizes {
 public:
  void learn(const std::string& path, std::size_t bytes);
  std::size_t of(const std::string& path) const;

 private:
  std::unordered_map<std::string, std::size_t> sizes_;
};

struct CallCharge {
  std::size_t estimate;  // what the call is taken to hold; its smallness is told by it
  std::size_t charge;    // what it takes of the budget: the estimate, within the floor and cap
};

// A call's charge of a budget of `budget` bytes: at least a floor of a 256th of the budget
// (and 64 KiB), at most half the budget, so one larger than that is not held back by others.
CallCharge call_charge(const CallCost& body, std::size_t last_reply, std::size_t budget);

}  // namespace host::front

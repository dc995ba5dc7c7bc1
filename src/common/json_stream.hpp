// Writing a large reply straight from typed results into text, with the same bytes as
// dump() of the Json record it stands for: numbers, lists and records as they come, small
// parts handed over as Json. One-line forms only (no indentation).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/json_text.hpp"

namespace common {

class JsonStream {
 public:
  // Throws std::invalid_argument for indented options.
  explicit JsonStream(const WriteOptions& options);

  void begin_record();
  void end_record();
  void begin_list();
  void end_list();
  void key(std::string_view name);

  // A float as Json(double) writes it: 20.0 stays "20.0", non-finite as the options say.
  void real(double x);
  // real(round_to(x, decimals)), for 0 to 4 decimals; the short decimal a rounded value
  // stands for is written from its digits, without a second conversion of the float.
  void rounded(double x, int decimals);
  void integer(std::int64_t i);
  void null();
  void value(const Json& v);

  void reserve(std::size_t bytes) { out_.reserve(bytes); }
  std::string take() { return std::move(out_); }

 private:
  void item();  // the separator before a value, unless it follows its key

  const WriteOptions& o_;
  std::string out_;
  std::vector<bool> first_;  // per open list or record: nothing written in it yet
  bool after_key_ = false;
};

}  // namespace common

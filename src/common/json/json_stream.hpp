// Writing a large reply straight from typed results into text, with the same bytes as
// dump() of the Json record it stands for: numbers, lists and records as they come, small
// parts handed over as Json. One-line forms only (no indentation).
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/value/json.hpp"
#include "common/json/json_text.hpp"
#include "common/threads/threads.hpp"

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
  // One whole value's text exactly as this stream would write it, as the next item (or a
  // run of items with their separators): what another JsonStream of the same options wrote
  // and took (parts of one reply written apart, on other threads, joined in order), or the
  // kept text of a value written before.
  void written(std::string_view text) {
    item();
    put(text);
  }

  // Whole lists, element by element as the calls above write them (an empty optional as
  // null), without the per-element call.
  void real_list(std::span<const std::optional<double>> xs);
  void rounded_list(std::span<const std::optional<double>> xs, int decimals);
  void integer_list(std::span<const int> xs);

  void reserve(std::size_t bytes);
  std::string take();

 private:
  // Room for `n` more bytes at the write position, which is then advanced past what is
  // written there: numbers are written in place, not appended piece by piece.
  char* room(std::size_t n) {
    if (out_.size() - used_ < n) grow(n);
    return out_.data() + used_;
  }
  void grow(std::size_t n);
  // The values without the separator in front.
  void put_real(double x);
  void put_rounded(double x, int decimals);
  void put_integer(std::int64_t i);
  static void check_decimals(int decimals);
  template <class Element, class PutOne>
  void put_list(std::span<const Element> xs, PutOne&& put_one);
  void put(std::string_view s) {
    std::memcpy(room(s.size()), s.data(), s.size());
    used_ += s.size();
  }
  void put(char c) {
    *room(1) = c;
    ++used_;
  }

  // The separator before a value, unless it follows its key.
  void item() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (first_.empty()) return;
    if (!first_.back()) put_separator();
    first_.back() = false;
  }
  void put_separator() {
    if (!short_sep_) return put(o_.item_sep);
    std::memcpy(room(sizeof sep_), sep_, sizeof sep_);
    used_ += sep_size_;
  }

  const WriteOptions& o_;
  std::string out_;  // the text up to used_, then room not yet written
  std::size_t used_ = 0;
  char sep_[8] = {};  // the item separator when it fits, copied whole in one move
  std::size_t sep_size_ = 0;
  bool short_sep_ = false;
  std::vector<char> first_;  // per open list or record: nothing written in it yet
  bool after_key_ = false;
};

// Long lists of one reply written apart: `lists` lists of `size` elements each, each cut into
// `stretches` parts written on the kept part workers, so one slow list (reals of 17 digits)
// does not hold up the others.
struct ListsApart {
  std::size_t lists = 0;
  std::size_t size = 0;
  std::size_t stretches = 6;
};

// Lists shorter than this are written in turn: threads would cost more than they save.
inline constexpr std::size_t LISTS_APART_FROM = 16384;

// Writes elements a to b of list `which` into the fresh stream `part` as a list of its own.
using WriteStretch = std::function<void(JsonStream& part, std::size_t which, std::size_t a, std::size_t b)>;

// The parts of lists written apart, joined as they go into the reply.
class ListsWritten {
 public:
  ListsWritten(std::vector<std::string> parts, std::size_t stretches);
  // The text the lists take, about.
  std::size_t bytes() const;
  // List `which` as the next item of `w`, as a stream writing it whole would write it.
  void put(JsonStream& w, std::size_t which) const;

 private:
  std::vector<std::string> parts_;  // each a list of its own: "[x, y]", "[]"
  std::size_t stretches_;
};

// A failure (a value the options refuse) is the first one a writing in list order meets.
ListsWritten lists_apart(const ListsApart& shape, const WriteOptions& options, const WriteStretch& write);

}  // namespace common

// A chart's candle list as the engines read it: one row per entry of the list, the eleven
// fields any engine reads as the values the request held (absent reads as null), and whether
// the entry was a record at all. Read straight from the request text without building a
// tree (read_candle_call), which keeps the scalar values, or a view of a Json list
// (candle_table), with the same values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "common/value/json.hpp"

namespace common {

enum class CandleKey : std::uint8_t { open, high, low, close, time, volume, flowVol, buy, trades, delta, real };
inline constexpr std::size_t CANDLE_KEYS = 11;

// The fields a reader keeps: an engine that reads few of them spares the table the others,
// which are still checked as the general reader would read them, and read as null.
class CandleFields {
 public:
  constexpr CandleFields(std::initializer_list<CandleKey> keys) {
    for (CandleKey k : keys) bits_ = static_cast<std::uint16_t>(bits_ | 1U << static_cast<unsigned>(k));
  }
  static constexpr CandleFields all() { return CandleFields(kAll); }
  constexpr bool has(CandleKey k) const { return (bits_ >> static_cast<unsigned>(k) & 1U) != 0; }

 private:
  static constexpr std::uint16_t kAll = (1U << CANDLE_KEYS) - 1;
  explicit constexpr CandleFields(std::uint16_t bits) : bits_(bits) {}
  std::uint16_t bits_ = 0;
};

class CandleTable {
 public:
  // What the candles argument was: engines refuse or ignore a non-list in their own words.
  enum class Shape : std::uint8_t { list, record, text, other };

  CandleTable() : CandleTable(Shape::list) {}
  explicit CandleTable(Shape shape, CandleFields fields = CandleFields::all());
  // Rows point into the table's own cells, which a move takes along and a copy would not.
  // A table of appended parts frees them on several threads at once.
  ~CandleTable();
  CandleTable(CandleTable&&) = default;
  CandleTable& operator=(CandleTable&&) = default;
  CandleTable(const CandleTable&) = delete;
  CandleTable& operator=(const CandleTable&) = delete;

  Shape shape() const { return shape_; }
  bool is_list() const { return shape_ == Shape::list; }
  std::size_t size() const { return record_.size(); }
  bool is_record(std::size_t row) const { return record_[row] != 0; }
  // How many parts the rows were read in: 1 for a table read whole or a view.
  std::size_t parts() const { return appended_.size() + 1; }
  // The field of a row; null when the row lacks it, is no record, or the table does not
  // keep the field.
  const Json& at(std::size_t row, CandleKey key) const {
    if (view_) return *views_[row * CANDLE_KEYS + static_cast<std::size_t>(key)];
    const std::int8_t c = column_[static_cast<std::size_t>(key)];
    return c < 0 ? null_json() : rows_[row][c];
  }
  bool keeps(CandleKey key) const { return column_[static_cast<std::size_t>(key)] >= 0; }

  // Appends a row that is no record, or a record whose kept fields are then set with set().
  // Throws std::logic_error once other tables have been appended.
  void add_row(bool record);
  void set(CandleKey key, Json value) { cell(key) = std::move(value); }
  // A kept field of the newest row, null until set.
  Json& cell(CandleKey key) {
    return cells_[cells_.size() - width_ + static_cast<std::size_t>(column_[static_cast<std::size_t>(key)])];
  }
  void reserve(std::size_t rows);
  // Appends the rows of a table read with the same fields (a list read in parts), whose
  // cells move over as they lie: no field is copied. Throws std::logic_error for a view or
  // other fields.
  void append(CandleTable&& more);

 private:
  friend CandleTable candle_table(const Json& candles);

  void point_rows();

  Shape shape_ = Shape::list;
  bool view_ = false;  // fields in views_ (a Json list's own values), else in cells
  std::array<std::int8_t, CANDLE_KEYS> column_{};  // a kept field's column in a row, else -1
  std::size_t width_ = 0;                          // kept fields per row
  std::vector<std::uint8_t> record_;
  std::vector<Json> cells_;                 // the rows added here, row-major, width_ per row
  std::vector<std::vector<Json>> appended_;  // the cells of tables appended after them
  std::vector<const Json*> rows_;           // each row's first cell, in cells_ or appended_
  std::vector<const Json*> views_;          // every field, pointing into the viewed list
};

// The field a record key names, if any engine reads it.
std::optional<CandleKey> candle_key(std::string_view name);

// The table of a candles argument held as Json: a view, so the list must outlive it.
CandleTable candle_table(const Json& candles);

// An engine call whose first argument is a candle list, read from the arguments' text.
struct CandleCall {
  CandleTable candles;
  Json args;  // the argument array, its first element left null
};

// Reads `[candles, ...]` straight from the text. nullopt for anything this reader does not
// handle (malformed text, NaN tokens, a first argument that is no list, a list entry that is
// a list, a record field that holds a list or a record, escapes in keys, numbers past 64
// bits), which
// the caller then hands to the general reader: where both read a text, their values agree.
// Only `fields` are kept; the others read as null.
std::optional<CandleCall> read_candle_call(std::string_view text, CandleFields fields = CandleFields::all());

// An entry call whose first arguments are lists of numbers (tick and trade arrays).
struct NumberListsCall {
  std::vector<std::vector<double>> lists;  // null elements read as NaN, as number_list_arg
  Json args;                               // the argument array, the lists' places left null
};

// Reads `[[numbers], ..., other arguments]` with `lists` leading lists straight from the
// text. nullopt where the general reader must decide (what read_candle_call leaves to it,
// fewer than `lists` arguments, or a leading argument that is no list of numbers and nulls).
std::optional<NumberListsCall> read_number_lists_call(std::string_view text, std::size_t lists);

// An entry call whose first argument is a record of number lists (order-flow samples) and
// whose second is a candle list.
struct ListsRecordCandleCall {
  // One list per wanted key, in the order asked; empty when the record lacks the key. Null
  // elements read as NaN.
  std::vector<std::optional<std::vector<double>>> lists;
  CandleTable candles;
  Json args;  // the argument array, its first two elements left null
};

// Reads `[{key: [numbers], ...}, [candles], ...]` straight from the text; the record's other
// keys are skipped. nullopt where the general reader must decide (what read_candle_call
// leaves to it, a wanted field that is no list of numbers and nulls, an integer past 2^53,
// which a double would not hold exactly, or fewer than two arguments).
std::optional<ListsRecordCandleCall> read_lists_record_candle_call(std::string_view text,
                                                                   const std::vector<std::string_view>& keys);

}  // namespace common

// One page of the exchange's aggregate-trade rows as a chunk.
#include <string>

#include "common/errors.hpp"
#include "common/numbers/tolerant.hpp"
#include "order_flow/pellum/pellum.hpp"

namespace pellum {

namespace {

// A row that is no object is reported like one lacking the key. The index counts from 0, so the
// second row of a page is "Trade row 1".
const common::Json& field(const common::Json& row, std::size_t i, const char* key) {
  if (!row.is_object() || !row.contains(key)) {
    throw common::ValueError("Trade row " + std::to_string(i) + " has no \"" + key + "\".");
  }
  return row[key];
}

[[noreturn]] void unreadable(std::size_t i, const char* key, const char* what) {
  throw common::ValueError("Trade row " + std::to_string(i) + " has a \"" + key + "\" that is not " + what + ".");
}

// read returns an empty optional for a value it cannot convert, and the first such value ends the
// whole build by throwing, so no partly filled column gets out.
template <class T, class Read>
Column<T> column_of(const common::Json& rows, const char* key, const char* what, Read read) {
  return Column<T>::build(rows.size(), [&](std::span<T> out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
      std::optional<T> v = read(field(rows[i], i, key));
      if (!v) unreadable(i, key, what);
      out[i] = *v;
    }
  });
}

}  // namespace

TradeArrays _chunk(const common::Json& rows) {
  if (!rows.is_array()) throw common::ValueError("A trade page must be a list of rows.");
  // Every key is checked on every row first, so a page missing "m" anywhere fails whole.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (const char* key : {"a", "T", "p", "q", "m"}) field(rows[i], i, key);
  }
  auto whole = [](const common::Json& v) { return common::py_int(v); };
  auto real = [](const common::Json& v) { return common::py_float(v); };
  TradeArrays out;
  // Columns are read one after another, so with several bad values the error names the first by
  // column, not by row: a bad id in row 9 is reported before a bad price in row 0.
  out.id = column_of<std::int64_t>(rows, "a", "a whole number in range", whole);
  out.t = column_of<std::int64_t>(rows, "T", "a whole number in range", whole);
  out.p = column_of<double>(rows, "p", "a number", real);
  out.q = column_of<double>(rows, "q", "a number", real);
  // Any value of m is accepted: a true one gives -1, a false one, null included, gives 1.
  out.side = column_of<std::int8_t>(rows, "m", "a flag", [](const common::Json& v) {
    return std::optional<std::int8_t>(common::truthy(v) ? std::int8_t{-1} : std::int8_t{1});
  });
  return out;
}

}  // namespace pellum

// One file of the exchange's daily trade archive: a ZIP around a CSV, read straight into
// the five arrays.
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "order_flow/pellum/pellum.hpp"

namespace pellum {

namespace {

constexpr zip_uint64_t kMaxMember = 400000000;
// Present-day times are about 1.7e12 in milliseconds and 1.7e15 in microseconds, so this limit of
// 1e14 lies well clear of both.
constexpr std::int64_t kMicroseconds = 100000000000000;  // a first time past this is in µs

// The archive is only read, so it is discarded and not closed, which would be the call that writes
// changes.
struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};

// The first member, inflated whole; never more than kMaxMember bytes are inflated,
// whatever the directory says.
std::string first_member(std::string_view raw) {
  // The source borrows the bytes of raw without copying them, so raw has to stay alive until the
  // archive is discarded.
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(raw.data(), raw.size(), 0, &error);
  zip_t* opened = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  // The message is copied out before zip_error_fini, which may release the text it points to.
  const std::string why = zip_error_strerror(&error);
  zip_error_fini(&error);
  if (!opened) {
    // A successful open takes over the source; after a failed one it still belongs to this
    // function and must be freed here.
    if (source) zip_source_free(source);
    throw common::ValueError("The daily file is no ZIP archive (" + why + ").");
  }
  std::unique_ptr<zip_t, ZipCloser> z(opened);
  if (zip_get_num_entries(z.get(), 0) < 1) throw common::ValueError("The daily file holds no member.");
  zip_stat_t st;
  if (zip_stat_index(z.get(), 0, 0, &st) != 0) throw common::ValueError("The daily file's first member is unreadable.");
  // A size that is stated and too large is refused before any memory is set aside for it. The loop
  // counts for itself, as the stated size may be absent or untrue.
  if ((st.valid & ZIP_STAT_SIZE) && st.size > kMaxMember) throw common::ValueError("daily file too big");
  zip_file_t* file = zip_fopen_index(z.get(), 0, 0);
  if (!file) throw common::ValueError(std::string("The daily file's first member is unreadable (") + zip_strerror(z.get()) + ").");
  std::string text;
  text.resize(st.valid & ZIP_STAT_SIZE ? static_cast<std::size_t>(st.size) : 0);
  std::size_t got = 0;
  char chunk[1 << 16];
  for (;;) {
    // Bytes go straight into text up to the stated size, and after that through chunk. A member
    // that is longer than stated is therefore still read in full, and the usual end is a read into
    // chunk that returns 0.
    char* into = got < text.size() ? text.data() + got : chunk;
    const std::size_t room = got < text.size() ? text.size() - got : sizeof chunk;
    const zip_int64_t n = zip_fread(file, into, room);
    if (n < 0) {
      const std::string fault = zip_file_strerror(file);
      zip_fclose(file);
      throw common::ValueError("The daily file's first member does not inflate (" + fault + ").");
    }
    if (n == 0) break;
    if (got + static_cast<std::size_t>(n) > kMaxMember) {
      zip_fclose(file);
      throw common::ValueError("daily file too big");
    }
    if (into == chunk) text.append(chunk, static_cast<std::size_t>(n));
    got += static_cast<std::size_t>(n);
  }
  zip_fclose(file);
  // A member shorter than stated would otherwise leave zero bytes at the end.
  text.resize(got);
  return text;
}

// Strips the space around a field and then one pair of enclosing quotes, so "true" in quotes and a
// bare true read alike.
std::string_view cell(std::string_view field) {
  field = common::strip(field);
  if (field.size() >= 2 && field.front() == '"' && field.back() == '"') field = field.substr(1, field.size() - 2);
  return field;
}

double number(std::string_view field, std::size_t line) {
  const std::optional<double> v = common::parse_decimal(cell(field));
  if (!v) {
    throw common::ValueError("Daily file line " + std::to_string(line) + ": '" + std::string(cell(field)) +
                             "' is not a number.");
  }
  return *v;
}

std::int64_t whole(double v, std::size_t line) {
  const std::optional<std::int64_t> w = common::to_int64(v);
  if (!w) throw common::ValueError("Daily file line " + std::to_string(line) + ": a number past the 64-bit range.");
  return *w;
}

// A column of whole numbers: short digit runs are read as integers straight away, which
// gives the same value as the float reading (exact below 2^53); anything else goes that way.
std::int64_t whole_field(std::string_view field, std::size_t line) {
  const std::string_view c = cell(field);
  // Fifteen digits reach at most 999,999,999,999,999, far below 2^53 and the 64-bit limit, so
  // from_chars cannot fail here. Microsecond times have 16 digits and take the other way.
  if (!c.empty() && c.size() <= 15 && std::all_of(c.begin(), c.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
    std::int64_t v = 0;
    std::from_chars(c.data(), c.data() + c.size(), v);
    return v;
  }
  return whole(number(field, line), line);
}

bool is_true(std::string_view field) { return common::ascii_lower(cell(field)) == "true"; }

}  // namespace

TradeArrays _daily_rows(std::string_view raw) {
  const std::string text = first_member(raw);
  std::size_t at = 0;
  // A first line that does not start with a digit is taken as a heading and skipped.
  if (text.empty() || text[0] < '0' || text[0] > '9') {
    const std::size_t eol = text.find('\n');
    at = eol == std::string::npos ? text.size() : eol + 1;
  }
  // An upper limit for the number of rows; the extra one is for a last line without a newline.
  // Blank and # lines make it too high, and finish(n) cuts the columns to the rows really read.
  const std::size_t most = static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), '\n')) + 1;
  ColumnBuilder<std::int64_t> id(most), t(most);
  ColumnBuilder<double> p(most), q(most);
  ColumnBuilder<std::int8_t> side(most);
  std::size_t n = 0;
  std::size_t line_no = at == 0 ? 1 : 2;
  std::string_view fields[7];
  // The line number also advances on skipped lines, so messages match the file as an editor shows
  // it.
  for (; at < text.size(); ++line_no) {
    std::size_t eol = text.find('\n', at);
    if (eol == std::string::npos) eol = text.size();
    std::string_view line(text.data() + at, eol - at);
    at = eol + 1;
    if (common::strip(line).empty() || common::strip(line)[0] == '#') continue;
    std::size_t k = 0;
    // Stops after seven fields and ignores further ones. The <= lets a comma at the end yield one
    // last empty field: "1,2," has three.
    for (std::size_t from = 0; k < 7 && from <= line.size(); ++k) {
      const std::size_t comma = std::min(line.find(',', from), line.size());
      fields[k] = line.substr(from, comma - from);
      from = comma + 1;
    }
    if (k < 7) throw common::ValueError("Daily file line " + std::to_string(line_no) + " has fewer than seven fields.");
    id.values()[n] = whole_field(fields[0], line_no);
    p.values()[n] = number(fields[1], line_no);
    q.values()[n] = number(fields[2], line_no);
    t.values()[n] = whole_field(fields[5], line_no);
    side.values()[n] = is_true(fields[6]) ? -1 : 1;
    ++n;
  }
  Column<std::int64_t> times = std::move(t).finish(n);
  // The first time settles the unit for the whole file: 1,700,000,000,123,456 is past the limit,
  // so each time is divided by 1000 and this one becomes 1,700,000,000,123. The test of n protects
  // times[0] when there are no rows.
  if (n > 0 && times[0] > kMicroseconds) {
    // The new column is built in full from the old one before it replaces it.
    times = Column<std::int64_t>::build(n, [&](std::span<std::int64_t> out) {
      for (std::size_t i = 0; i < n; ++i) out[i] = common::floor_div(times[i], 1000);
    });
  }
  return {std::move(id).finish(n), std::move(times), std::move(p).finish(n), std::move(q).finish(n),
          std::move(side).finish(n)};
}

}  // namespace pellum

/*
 * Turns the loosely typed values of a gene into checked numbers, or throws a ValueError naming the
 * gene and key. The readers here fetch their value through need(), so a missing key fails the same
 * way for all of them. They differ in strictness: gene_float accepts whatever py_float can read,
 * while gene_period and gene_int take JSON numbers only.
 */
#include "evolution/judge/gene_args.hpp"

#include <fmt/format.h>

#include <cmath>

#include "common/errors.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"

namespace marnix {

const common::Json& need(const common::Json& record, std::string_view key, std::string_view what) {
  // The object check comes first, so a gene that is a list or a plain value is reported as lacking
  // the key.
  if (!record.is_object() || !common::has(record, key)) {
    throw common::ValueError(fmt::format("The {} has no \"{}\".", what, key));
  }
  return common::get(record, key);
}

double gene_float(const common::Json& gene, std::string_view key, std::string_view what) {
  const common::Json& v = need(gene, key, what);
  const auto x = common::py_float(v);
  if (!x) {
    throw common::ValueError(fmt::format("The {}'s \"{}\" must be a number, not {}.", what, key, common::py_repr(v)));
  }
  return *x;
}

SeriesArg gene_period(const common::Json& gene, std::string_view key, std::string_view what) {
  const common::Json& v = need(gene, key, what);
  // Anything that is not a JSON number, numeric text included, becomes NaN and is refused by the
  // range check below.
  const double x = v.is_number() ? v.get<double>() : std::nan("");
  const double whole = std::trunc(x);
  // Written as a negated range so that NaN, which fails every comparison, is refused too. The
  // whole part is what counts: 0.5 cuts to 0 and is refused, 20.7 cuts to 20 and passes.
  if (!(whole >= 1.0 && whole <= static_cast<double>(MAX_GENE_PERIOD))) {
    throw common::ValueError(fmt::format("The {}'s \"{}\" must be a whole number of bars from 1 to {}, not {}.", what,
                                         key, MAX_GENE_PERIOD, common::py_repr(v)));
  }
  // The range check has already run, so the conversion cannot overflow. The result keeps the
  // gene's number kind, and a fraction is not cut here.
  if (v.is_number_integer()) return SeriesArg(v.get<std::int64_t>());
  if (v.is_number_unsigned()) return SeriesArg(v.get<std::uint64_t>());
  return SeriesArg(x);
}

SeriesArg gene_number(const common::Json& gene, std::string_view key, std::string_view what) {
  return SeriesArg::from_json(need(gene, key, what), fmt::format("{}'s \"{}\"", what, key));
}

std::int64_t gene_whole(const common::Json& gene, std::string_view key, std::string_view what) {
  return gene_period(gene, key, what).period(what);
}

}  // namespace marnix

namespace marnix {

std::int64_t gene_int(const common::Json& gene, std::string_view key, std::string_view what) {
  const common::Json& v = need(gene, key, what);
  const double whole = v.is_number() ? std::trunc(v.get<double>()) : std::nan("");
  // Refuses NaN and infinities as well as large values, which keeps the cast below well defined. A
  // value of -2.7 is cut to -2.
  if (!(std::fabs(whole) <= static_cast<double>(MAX_GENE_INT))) {
    throw common::ValueError(
        fmt::format("The {}'s \"{}\" must be a whole number, not {}.", what, key, common::py_repr(v)));
  }
  return static_cast<std::int64_t>(whole);
}

double renko_brick(double box, const common::Json& gene, std::string_view what) {
  const double brick = box * gene_float(gene, "mult", what);
  // The product is checked rather than its factors, so a zero box, a NaN or an overflow to
  // infinity is caught here, before any brick is built.
  if (!(std::isfinite(brick) && brick > 0.0)) {
    throw common::ValueError(fmt::format("The {}'s renko box (box {} times \"mult\") must be a finite number above 0.",
                                         what, common::float_repr(box)));
  }
  return brick;
}

}  // namespace marnix

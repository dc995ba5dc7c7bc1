/*
 * Each reader fetches argument i with arg, checks its kind and either returns a plain C++ value or
 * throws a ValueError that names the argument. Null is refused, read as "none given" or replaced
 * by a default, depending on the reader.
 */
#include "common/entries/entry_args.hpp"

#include <limits>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/entries/registry.hpp"
#include "common/numbers/tolerant.hpp"

namespace common {

std::string text_arg(const Json& args, std::size_t i, std::string_view name) {
  const Json& v = arg(args, i);
  if (!v.is_string()) throw ValueError(fmt::format("The argument \"{}\" must be a text.", name));
  const auto& text = v.get_ref<const std::string&>();
  // The limit counts bytes, so a text outside ASCII reaches it with fewer characters.
  if (text.size() > kMaxNameBytes) {
    throw ValueError(fmt::format("The argument \"{}\" is longer than {} bytes.", name, kMaxNameBytes));
  }
  return text;
}

double number_arg(const Json& args, std::size_t i, std::string_view name) {
  auto v = number_of(arg(args, i));
  if (!v) throw ValueError(fmt::format("The argument \"{}\" must be a number.", name));
  return *v;
}

std::optional<double> optional_number_arg(const Json& args, std::size_t i, std::string_view name) {
  const Json& v = arg(args, i);
  if (v.is_null()) return std::nullopt;
  auto d = number_of(v);
  if (!d) throw ValueError(fmt::format("The argument \"{}\" must be a number or null.", name));
  return d;
}

std::int64_t count_arg(const Json& args, std::size_t i, std::string_view name, std::int64_t def,
                       Fraction fraction) {
  const Json& v = arg(args, i);
  if (v.is_null()) return def;
  std::optional<std::int64_t> n;
  if (v.is_number_integer()) {
    // Read as it stands: through a double, 2^53 + 1 would come back as 2^53.
    n = py_int(v);
  } else if (v.is_number_float()) {
    const double d = v.get<double>();
    // Empty when the number does not fit 64 bits or is NaN, which ends in the error below even
    // under kCut.
    n = to_int64(d);
    // Casting back shows whether a fraction was lost: 2.5 becomes 2, and 2.0 differs from 2.5, so
    // kRefuse clears it while kCut keeps the 2.
    if (n && fraction == Fraction::kRefuse && static_cast<double>(*n) != d) n.reset();
  }
  if (!n) throw ValueError(fmt::format("The argument \"{}\" must be a whole number.", name));
  return *n;
}

std::vector<double> number_list_arg(const Json& args, std::size_t i, std::string_view name) {
  const Json& v = arg(args, i);
  // Builds the error without throwing it, so a value that is no list and a bad element give the
  // same sentence.
  const auto refuse = [&] { return ValueError(fmt::format("The argument \"{}\" must be a list of numbers.", name)); };
  if (!v.is_array()) throw refuse();
  std::vector<double> out;
  out.reserve(v.size());
  for (const Json& e : v) {
    // Null keeps its place as NaN, so positions in the result match those in the argument.
    if (e.is_null()) {
      out.push_back(std::numeric_limits<double>::quiet_NaN());
      continue;
    }
    auto d = number_of(e);
    if (!d) throw refuse();
    out.push_back(*d);
  }
  return out;
}

}  // namespace common

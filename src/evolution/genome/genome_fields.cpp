/*
 * Looks up the parts of a genome record for the code that breeds and repairs it, turning a missing
 * or wrongly shaped part into a ValueError whose sentence names the place. The lookups return
 * references into the caller's record, so a write through a mutable one changes the genome itself.
 */
#include <fmt/format.h>

#include "common/errors.hpp"
#include "evolution/judge/gene_args.hpp"
#include "evolution/genome/genome.hpp"

namespace marnix::detail {

const common::Json& field(const common::Json& rec, std::string_view key, std::string_view where) {
  return need(rec, key, where);
}

common::Json& field(common::Json& rec, std::string_view key, std::string_view where) {
  // The const lookup refuses a missing key first, so the find below cannot come back empty.
  need(rec, key, where);
  return *rec.find(key);
}

const std::string& text_field(const common::Json& rec, std::string_view key, std::string_view where) {
  const common::Json& value = field(rec, key, where);
  if (!value.is_string()) throw common::ValueError(fmt::format("The {} has a \"{}\" that is not a text.", where, key));
  return value.get_ref<const std::string&>();
}

const common::Json& filter_list(const common::Json& g) {
  const common::Json& list = field(g, "filters", GENOME);
  if (!list.is_array()) throw common::ValueError("The genome's filters must be a list.");
  for (const common::Json& f : list) {
    if (!f.is_object()) throw common::ValueError("The genome's filters must be records.");
  }
  return list;
}

common::Json& filter_list(common::Json& g) {
  // The cast selects the const overload, which does the checks; without it this function would
  // call itself forever.
  filter_list(static_cast<const common::Json&>(g));
  return g["filters"];
}

// Names keep the order of the parameters, so a drawn index always means the same parameter.
common::Json param_names(std::span<const GeneParam> params) {
  common::Json names = common::Json::array();
  for (const GeneParam& p : params) names.push_back(p.name);
  return names;
}

const GeneSpec& spec_of(std::span<const GeneParam> params, std::string_view name) {
  for (const GeneParam& p : params) {
    if (p.name == name) return p.spec;
  }
  throw common::ValueError(fmt::format("The gene has no parameter \"{}\".", name));
}

}  // namespace marnix::detail

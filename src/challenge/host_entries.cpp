#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "challenge/kestrov.hpp"
#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "common/entries/registry.hpp"

namespace kestrov {

namespace {

using common::Json;
using Sealing = std::function<Json(const Json& args, const common::NumberLiterals& literals)>;

// The text form reads the request itself, keeping the literals of whole numbers beyond 64
// bits, so that they are sealed with their own digits. A text it cannot read as a list of
// arguments goes to the general form, which gives the sentence.
common::TextEntry reading_literals(Sealing call) {
  return [call = std::move(call)](std::string_view text, const common::WriteOptions& out) -> std::optional<std::string> {
    Json args;
    common::NumberLiterals literals;
    try {
      literals = common::parse_keeping_literals(text, args);
    } catch (const common::ValueError&) {
      return std::nullopt;
    }
    if (!args.is_array()) return std::nullopt;
    return common::dump(call(args, literals), out);
  };
}

// Each entry in its two forms: the parsed arguments alone, or with their literals.
void add_sealing(common::Registry& r, const std::string& name, Sealing call) {
  r.add(name, [call](const Json& args) { return call(args, common::NumberLiterals()); }, reading_literals(call));
}

}  // namespace

void register_host_entries(common::Registry& r) {
  add_sealing(r, "kestrov.verify", [](const Json& args, const common::NumberLiterals& literals) {
    return verify(common::arg(args, 0), literals);
  });
  r.add("kestrov.plans", [](const Json&) { return plans(); });
  add_sealing(r, "kestrov.record_hash", [](const Json& args, const common::NumberLiterals& literals) {
    return Json(record_hash(common::arg(args, 0), literals));
  });
  add_sealing(r, "kestrov.check_chain", [](const Json& args, const common::NumberLiterals& literals) {
    return check_chain(common::arg(args, 0), literals);
  });
}

}  // namespace kestrov

#include "challenge/kestrov.hpp"
#include "common/registry.hpp"

namespace kestrov {

void register_host_entries(common::Registry& r) {
  r.add("kestrov.verify", [](const common::Json& args) { return verify(common::arg(args, 0)); });
  r.add("kestrov.plans", [](const common::Json&) { return plans(); });
  r.add("kestrov.record_hash", [](const common::Json& args) { return common::Json(record_hash(common::arg(args, 0))); });
  r.add("kestrov.check_chain", [](const common::Json& args) { return check_chain(common::arg(args, 0)); });
}

}  // namespace kestrov

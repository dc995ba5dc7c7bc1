#include "breadth/fendrel.hpp"
#include "common/registry.hpp"

namespace fendrel {

void register_host_entries(common::Registry& r) {
  r.add("fendrel.build", [](const common::Json& args) { return build(common::arg(args, 0), common::arg(args, 1)); });
}

}  // namespace fendrel

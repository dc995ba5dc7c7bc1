#include "common/entry_args.hpp"
#include "common/registry.hpp"
#include "order_flow/prenna/prenna.hpp"

namespace prenna {

void register_host_entries(common::Registry& r) {
  r.add("prenna.run", [](const common::Json& args) { return run(common::arg(args, 0)); });
}

}  // namespace prenna

#include "common/registry.hpp"
#include "evolution/marnix.hpp"

namespace marnix {

void register_host_entries(common::Registry& r) {
  r.add("marnix.data", [](const common::Json& args) { return data_record(data_from_record(common::arg(args, 0))); });
}

}  // namespace marnix

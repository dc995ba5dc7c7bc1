/*
 * Registers prenna.run with two handlers, one for parsed arguments and one that reads the argument
 * text directly.
 */
#include <optional>
#include <string>
#include <string_view>

#include "common/json/json_text.hpp"
#include "common/entries/registry.hpp"
#include "order_flow/prenna/prenna.hpp"

namespace prenna {

void register_host_entries(common::Registry& r) {
  r.add(
      "prenna.run", [](const common::Json& args) { return run(common::arg(args, 0)); },
      [](std::string_view text, const common::WriteOptions& out) -> std::optional<std::string> {
        auto reply = run_text(text);
        // The empty result is passed on, so no reply text is written for input run_text leaves
        // undecided.
        if (!reply) return std::nullopt;
        return common::dump(*reply, out);
      });
}

}  // namespace prenna

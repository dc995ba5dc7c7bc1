/*
 * Serves an empty set of tool names, so has_tool is false for each name and run throws for any
 * request.
 */
#include "platform/halvec/halvec.hpp"

#include "common/errors.hpp"

namespace halvec {

const std::set<std::string, std::less<>>& HALVEC() {
  static const std::set<std::string, std::less<>> names;
  return names;
}

bool has_tool(std::string_view tool) { return HALVEC().contains(tool); }

common::Json run(const common::Json&) {
  throw common::ValueError("The market tools are not available in this build.");
}

}  // namespace halvec

// Stand-in for the market-tools module: it publishes no tool, so the option tools' entry
// never forwards a request here; a direct call is refused.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "common/value/json.hpp"

namespace halvec {

// The tool names this module serves (none in the stand-in).
const std::set<std::string, std::less<>>& HALVEC();

// Whether `tool` is one of HALVEC().
bool has_tool(std::string_view tool);

// Answers one market-tools request; the stand-in raises ValueError.
common::Json run(const common::Json& body);

}  // namespace halvec

// What the engine tools (traps, expiry, vimmer) share: the day they hand to an engine,
// their whole-number knobs, and the reply built around the engine's record.
#pragma once

#include <cstdint>
#include <string_view>

#include "option_tools/tolvex.hpp"

namespace tolvex {

// The chosen minute's snapshot, the day's series up to it (whole, as loaded) and that
// series cut to one snapshot per clock minute; the snapshot alone when that is empty, so
// an engine always receives at least one minute.
struct EngineDay {
  SnapshotPtr snap;
  Series series;
  Series minutes;
};

// Loads the context's minute with its series (no morning rebuild). Loading errors,
// "NO_DATA" among them, pass unchanged.
EngineDay load_engine_day(ToolContext& ctx);

// The knob `key` read with _param (default, then clamped to [low, high]) and truncated
// toward zero to a whole number.
std::int64_t whole_knob(const Json& params, std::string_view key, std::int64_t def, std::int64_t low,
                        std::int64_t high);

// The engine's record, in its own key order, as the tool's reply with the loaded snapshot
// and the whole loaded series (not the per-minute list) attached.
ToolReply engine_reply(Json record, const EngineDay& day);

// The tools.

// "traps": gorvast's writer trap map with the knobs "interval" (minutes between heat-map
// columns, 1 to 30, default 5) and "strikes" (each side of ATM, 4 to 25, default 10).
ToolReply tool_traps(ToolContext& ctx, const Json& params);

// "expiry": saltor's expiry-day view with the knobs "cheap" (the cheap options' premium
// limit, 0.5 to 50, default 5) and "strikes" (each side of ATM, 4 to 25, default 12).
ToolReply tool_expiry(ToolContext& ctx, const Json& params);

// "vimmer": the day's unusual option minutes with the knob "block" (the block size in lakh,
// 1 to 500, by default the underlying's VIMMER_BLOCK entry).
ToolReply tool_vimmer(ToolContext& ctx, const Json& params);

}  // namespace tolvex

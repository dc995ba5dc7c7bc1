// The one entry of the option tools: service calls by name, the market tools, then the
// tool handlers, whose replies gain the `meta` header.
#include <stdexcept>

#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "option_tools/request.hpp"
#include "option_tools/service.hpp"
#include "option_tools/tolvex.hpp"

namespace tolvex {

namespace {

// The result points into the caller's table and is valid just as long as that table; null means no
// entry has the name.
const Handler* find_handler(std::span<const HandlerEntry> handlers, const std::string& tool) {
  for (const HandlerEntry& e : handlers) {
    if (e.tool == tool) return &e.handler;
  }
  return nullptr;
}

// The six service calls, or null when `tool` is none of them.
std::optional<Json> service_call(const std::string& tool, const Json& body) {
  if (tool == "status") return status();
  if (tool == "quotes") {
    const Json keys = common::get(detail::params_of(body), "keys");
    // Blank keys give a normal reply without prices, whereas a filled value that is no list, such
    // as a single key as text, is refused.
    if (common::is_empty(keys)) return contract_quotes(Json::array());
    if (!keys.is_array()) throw common::ValueError("The quotes call needs a list of leg keys.");
    return contract_quotes(keys);
  }
  if (tool == "symbols") return symbols();
  if (tool == "calendar") return calendar(detail::clean_symbol(body));
  if (tool == "config") return detail::config_call(body);
  if (tool == "backfill") return detail::backfill_call(body);
  return std::nullopt;
}

// Built from the context alone, because without data there is no snapshot to describe.
Json no_data(const ToolContext& ctx) {
  Json m = {{"symbol", ctx.symbol},     {"source", ctx.source}, {"mode", ctx.mode},
            {"day", ctx.day},           {"days", ctx.days},     {"expiry", ctx.expiry},
            {"expiries", ctx.expiries}, {"mock", ctx.source == "mock"},
            {"updated", common::to_int64(ctx.now).value_or(0)}};
  return {{"noData", true}, {"meta", std::move(m)}};
}

// Every recorded minute of the shown day and expiry, for the page's replay control.
Json replay_times(const ToolContext& ctx, const ChainSnapshot& snap) {
  if (ctx.mode == "live") return nullptr;
  Json out = Json::array();
  try {
    // Reads the day again instead of using the handler's series, which can end at the chosen
    // minute; the replay control needs the later ones too.
    for (const SnapshotPtr& s : data().day_series(ctx.symbol, snap.expiry, ctx.source, ctx.day)) {
      out.push_back(quendal::value_json(*s, quendal::Key::ts));
    }
  } catch (const common::DataError&) {
    // The times are an extra, so a failed read empties the list and keeps the tool's answer.
    return Json::array();
  }
  return out;
}

Json tool_reply(const Handler& handler, const Json& body) {
  ToolContext ctx = context(body);
  const Json params = detail::params_of(body);
  ToolReply r;
  try {
    r = handler(ctx, params);
  } catch (const common::DataError& e) {
    // Just the exact message NO_DATA becomes a normal reply; other data errors reach the caller
    // unchanged.
    if (std::string_view(e.what()) == "NO_DATA") return no_data(ctx);
    throw;
  }
  if (!r.snap || !r.reply.is_object()) throw std::logic_error("A tool handler answered without its record or snapshot.");
  Json reply = std::move(r.reply);
  // Erasing an absent key does nothing, so handlers may leave these internal keys out.
  reply.erase("_snap");
  reply.erase("_series");
  reply["meta"] = meta(ctx, *r.snap, r.series ? &*r.series : nullptr);
  reply["meta"]["times"] = replay_times(ctx, *r.snap);
  return reply;
}

}  // namespace

Json run(const Json& body) { return run(body, default_routes()); }

// The order decides who answers a shared name: service call, then market tool, then handler.
// Market tools get the body as sent, and their reply gains no `meta`.
Json run(const Json& body, const Routes& routes) {
  const std::string tool = detail::text_or(body, "tool", "chain");
  if (std::optional<Json> answer = service_call(tool, body)) return std::move(*answer);
  // An empty `market_has` skips this step, so routes can consist of handlers alone.
  if (routes.market_has && routes.market_has(tool)) return routes.market_run(body);
  const Handler* handler = find_handler(routes.handlers, tool);
  if (!handler) throw common::DataError("Unknown tool " + tool);
  return tool_reply(*handler, body);
}

}  // namespace tolvex

/*
 * Makes the bridge operations callable by name, with their arguments taken by position from a JSON
 * array. Each entry checks and converts its arguments, calls the bridge function and turns the
 * result back into JSON; bad arguments raise a ValueError. The one state the entries share is who
 * is calling: it starts as the command line, changes to a served page when the serve hook runs,
 * and decides which EA file trevane.install may use.
 */
#include <atomic>
#include <memory>

#include "common/entries/entry_args.hpp"
#include "common/errors.hpp"
#include "common/entries/registry.hpp"
#include "common/text/text.hpp"
#include "mt5_bridge/shipped_ea.hpp"
#include "mt5_bridge/trevane.hpp"

namespace trevane {

namespace {

// Starts from an explicit array so that no paths give [] and not null.
common::Json path_list(const std::vector<std::filesystem::path>& paths) {
  common::Json out = common::Json::array();
  for (const auto& p : paths) out.push_back(p.string());
  return out;
}

// A value's text form: a text is itself, anything else as it prints (50 -> "50").
std::string text_form(const common::Json& v) { return v.is_string() ? v.get<std::string>() : common::py_str(v); }

std::string symbol_arg(const common::Json& args) {
  const common::Json& v = common::arg(args, 0);
  if (v.is_null()) throw common::ValueError("Enter a symbol.");
  return text_form(v);
}

common::Json rates_entry(const common::Json& args) {
  // Must come first, as args[0] and args[1] are read below without a check of their own.
  if (args.size() < 3) throw common::ValueError("trevane.rates takes a symbol, a timeframe and a count.");
  // Refuses an explicit null, which would otherwise go on to count_arg with its default of 0.
  if (common::arg(args, 2).is_null()) throw common::ValueError("The argument \"count\" must be a number.");
  // A fraction is cut, so 12.9 asks for 12 candles.
  const std::int64_t count = common::count_arg(args, 2, "count", 0, common::Fraction::kCut);
  // Zero means no upper time bound: parse_answer filters candles only when before is above 0.
  const double before = common::optional_number_arg(args, 3, "before").value_or(0.0);
  const double timeout = common::optional_number_arg(args, 4, "timeout").value_or(45.0);
  return to_json(rates(text_form(args[0]), text_form(args[1]), count, before, timeout));
}

common::Json symbols_entry(const common::Json& args) {
  // A null query becomes the empty text, and a number its printed form, so 50 searches for "50".
  const common::Json& query = common::arg(args, 0);
  return symbols(query.is_null() ? std::string() : text_form(query), common::count_arg(args, 1, "limit", 40));
}

// Who calls the host: the user's own command line, or a page of the served host.
enum class Caller { kCommandLine, kServedPage };

// From the command line the user names the file; a served page only ever installs the EA
// that ships with the application, whatever path it sends.
common::Json install_entry(const common::Json& args, Caller caller) {
  const common::Json& path = common::arg(args, 0);
  // The caller is tested before the path is looked at, so what a served page sends has no effect,
  // not even an error for a wrong type.
  if (caller == Caller::kServedPage || path.is_null()) return install(shipped_ea_file());
  if (!path.is_string()) throw common::ValueError("The argument \"ea_file\" must be a text.");
  return install(std::filesystem::path(path.get<std::string>()));
}

}  // namespace

void register_host_entries(common::Registry& r) {
  // Held by shared pointer because the hook and the install entry both outlive this function. It
  // is atomic so that the hook may change it while an entry reads it.
  auto caller = std::make_shared<std::atomic<Caller>>(Caller::kCommandLine);
  // Goes one way only: no code here sets it back to the command line.
  r.on_serve([caller] { *caller = Caller::kServedPage; });
  r.add("trevane.status", [](const common::Json&) { return status(); });
  r.add("trevane.require", [](const common::Json&) { return common::Json(require().string()); });
  r.add("trevane.common_dirs", [](const common::Json&) { return path_list(common_dirs()); });
  r.add("trevane.experts_dirs", [](const common::Json&) { return path_list(experts_dirs()); });
  r.add("trevane.rates", rates_entry);
  r.add("trevane.watch", [](const common::Json& args) {
    watch(symbol_arg(args));
    return common::Json(nullptr);
  });
  r.add("trevane.quote", [](const common::Json& args) {
    const std::string symbol = symbol_arg(args);
    return quote(symbol, common::optional_number_arg(args, 1, "wait").value_or(3.0));
  });
  r.add("trevane.symbols", symbols_entry);
  // Reads the caller at each call, not at registration, so a hook that runs later still takes
  // effect.
  r.add("trevane.install", [caller](const common::Json& args) { return install_entry(args, caller->load()); });
}

}  // namespace trevane

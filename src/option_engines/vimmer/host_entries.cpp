/*
 * Registers four named entries that take JSON arguments and answer in JSON on top of the engine's
 * typed functions. Minutes come in through series_arg and snapshot_of, flags through flag_of, so a
 * wrong shape raises a ValueError before the engine runs; results go back through to_json or a
 * small array. The bursts entry takes the kind of records that the flag_minutes entry gives out,
 * so flag_of and the written form of a flag must agree on keys and number types.
 */
#include <memory>

#include <fmt/format.h>

#include "common/entries/entry_args.hpp"
#include "common/errors.hpp"
#include "common/numbers/numbers.hpp"
#include "common/entries/registry.hpp"
#include "option_engines/vimmer/vimmer.hpp"

namespace vimmer {

namespace {

using common::arg;

// A snapshot record read typed; the walk needs each side's volume and price lists, which
// the typed form cannot tell from all-null ones.
quendal::SnapshotPtr snapshot_of(const Json& record) {
  for (const char* side : {"ce", "pe"}) {
    const Json& rec = common::get(record, side);
    if (!rec.is_object()) continue;  // the engine names a missing side itself
    for (const char* col : {"volume", "ltp"})
      if (!common::get(rec, col).is_array())
        throw common::ValueError(fmt::format("The chain snapshot has no \"{}.{}\".", side, col));
  }
  return std::make_shared<const ChainSnapshot>(quendal::from_json(record));
}

MinuteSeries series_arg(const Json& args, std::size_t i) {
  const Json& list = arg(args, i);
  // Null counts as an empty series, while any other value that is not a list is an error.
  if (list.is_null()) return {};
  if (!list.is_array()) throw common::ValueError("The minutes must be a list of snapshots.");
  MinuteSeries out;
  out.reserve(list.size());
  for (const Json& s : list) out.push_back(snapshot_of(s));
  return out;
}

const Json& field(const Json& f, const char* key) {
  // The key is checked first because operator[] on a const JSON object needs the key to exist; it
  // cannot insert one.
  if (!f.is_object() || !f.contains(key)) throw common::ValueError(fmt::format("A flag has no \"{}\".", key));
  return f[key];
}

double number_field(const Json& f, const char* key) {
  const auto v = common::number_of(field(f, key));
  if (!v) throw common::ValueError(fmt::format("A flag's \"{}\" must be a number.", key));
  return *v;
}

std::int64_t whole_field(const Json& f, const char* key) {
  const Json& v = field(f, key);
  // The JSON type decides, not the value: 40 passes and 40.0 is refused.
  if (!v.is_number_integer()) throw common::ValueError(fmt::format("A flag's \"{}\" must be a whole number.", key));
  return v.get<std::int64_t>();
}

Trade trade_of(const Json& v) {
  if (v.is_null() || v == "") return Trade::none;
  if (v == "bought") return Trade::bought;
  if (v == "sold") return Trade::sold;
  throw common::ValueError("A flag's \"trade\" must be \"bought\", \"sold\" or null.");
}

// Unlike trade_of, a text it does not know raises no error here but reads as none.
How how_of(const Json& v) {
  if (v == "quote") return How::quote;
  if (v == "tick") return How::tick;
  return How::none;
}

FlagRecord flag_of(const Json& f) {
  FlagRecord r;
  r.ts = whole_field(f, "ts");
  const Json& side = field(f, "side");
  if (!side.is_string()) throw common::ValueError("A flag's \"side\" must be a text.");
  r.side = side.get<std::string>();
  r.strike_value = number_field(f, "strike");
  // number_field has already proved that the key is there. The JSON value is kept beside the
  // double so that 100 and 100.0 each keep the form they came in.
  r.strike = f["strike"];
  r.lots = whole_field(f, "lots");
  r.price = common::get(f, "price");
  r.bid = common::get(f, "bid");
  r.ask = common::get(f, "ask");
  r.premium = whole_field(f, "premium");
  r.z = number_field(f, "z");
  r.trade = trade_of(field(f, "trade"));
  r.strength = number_field(f, "strength");
  r.how = how_of(common::get(f, "how"));
  r.block = common::get(f, "block") == true;
  // Only a JSON true sets the mark, so 1 or null reads as false, but the key itself must be
  // present.
  r.sweep = field(f, "sweep") == true;
  return r;
}


}  // namespace

void register_host_entries(common::Registry& r) {
  r.add("vimmer.analyze", [](const Json& a) {
    const Json& block = arg(a, 1);
    return analyze(series_arg(a, 0), block.is_null() ? Json(DEFAULT_BLOCK) : block);
  });
  r.add("vimmer.flag_minutes", [](const Json& a) {
    const MinuteSeries series = series_arg(a, 0);
    const double block = common::number_arg(a, 1, "block");
    Json out = Json::array();
    for (const FlagRecord& f : flag_minutes(series, block, common::optional_number_arg(a, 2, "lot")))
      out.push_back(to_json(f));
    return out;
  });
  r.add("vimmer.read_side", [](const Json& a) {
    const std::optional<double> price = common::optional_number_arg(a, 0, "price");
    const std::optional<double> bid = common::optional_number_arg(a, 1, "bid");
    const std::optional<double> ask = common::optional_number_arg(a, 2, "ask");
    const SideRead s = read_side(price, bid, ask, common::optional_number_arg(a, 3, "prev_price"));
    // trade_name returns a text for none as well, so null is chosen here before it is called.
    return Json::array({s.side == Trade::none ? Json(nullptr) : Json(trade_name(s.side)), s.strength, how_name(s.how)});
  });
  r.add("vimmer.bursts", [](const Json& a) {
    const Json& list = arg(a, 0);
    if (!list.is_array()) throw common::ValueError("The flags must be a list of records.");
    std::vector<FlagRecord> flags;
    for (const Json& f : list) flags.push_back(flag_of(f));
    Json out = Json::array();
    for (const BurstRow& b : bursts(flags, common::number_arg(a, 1, "block"))) out.push_back(to_json(b));
    return out;
  });
}

}  // namespace vimmer

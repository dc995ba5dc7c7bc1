/*
 * Publishes the trade stores, the aggregation and the exchange client as named entries that take a
 * JSON array of arguments. Each call reads and checks its arguments by position, finds the store
 * by pair and kind where it needs one, and turns the result into JSON or straight into reply text.
 * Bad arguments throw a ValueError that names the argument. Every entry is wrapped in a time
 * budget for outside requests when it is registered, and the archive directory is set before a
 * store is opened.
 */
#include <mutex>

#include "common/entries/entry_args.hpp"
#include "common/errors.hpp"
#include "common/net/http.hpp"
#include "common/json/json_text.hpp"
#include "common/numbers/numbers.hpp"
#include "common/entries/registry.hpp"
#include "common/text/text.hpp"
#include "order_flow/pellum/pellum.hpp"
#include "platform/app_data/app_data.hpp"

namespace pellum {

namespace {

// The host keeps the archives in "trades" under the local data directory, set before the
// first store is opened (served or one-shot) unless a directory is already set.
void use_host_disk_dir() {
  if (DISK_DIR().get().empty()) {
    DISK_DIR().set((app_data::app_data_dir(app_data::Scope::kLocal) / "trades").string());
  }
}

// A number is accepted and turned into its text; null, a boolean, a list or a record throws.
std::string pair_of(const common::Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number()) return common::py_str(v);
  throw common::ValueError("pair must be a text such as \"BTCUSDT\".");
}

// The store's (pair, kind), the leading arguments of every store entry, read before the
// arguments after them.
struct StoreKey {
  std::string pair, kind;
};

StoreKey store_key(const common::Json& args) {
  std::string pair = pair_of(common::arg(args, 0));
  const common::Json& kind = common::arg(args, 1);
  // A kind that is absent, null or not a text counts as "spot" and is not refused.
  return StoreKey{std::move(pair), kind.is_string() ? kind.get<std::string>() : "spot"};
}

// Sets the directory on each call as well as on serving, because a one-shot call does not go
// through on_serve.
std::shared_ptr<TradeStore> store_of(const StoreKey& key) {
  use_host_disk_dir();
  return store(key.pair, key.kind);
}

std::shared_ptr<TradeStore> store_of(const common::Json& args) { return store_of(store_key(args)); }

// The numbers are read before the store is looked up, so a bad from_ms or to_ms opens no store.
// Without to_ms the slice is given no upper end.
TradeArrays slice_of(const common::Json& args) {
  const StoreKey key = store_key(args);
  const std::int64_t from = common::count_arg(args, 2, "from_ms", 0, common::Fraction::kCut);
  std::optional<std::int64_t> to;
  if (!common::arg(args, 3).is_null()) to = common::count_arg(args, 3, "to_ms", 0, common::Fraction::kCut);
  return store_of(key)->slice(from, to);
}

// `read` returns nothing for a value it cannot take, and the error then names the exact element,
// such as "t[0] is not a whole number of milliseconds." Booleans are refused before `read` sees
// them, so true cannot pass as 1.
template <class T, class Read>
Column<T> column_arg(const common::Json& args, std::size_t i, const char* name, const char* what, Read read) {
  const common::Json& list = common::arg(args, i);
  if (!list.is_array()) throw common::ValueError(std::string(name) + " must be a list of numbers.");
  return Column<T>::build(list.size(), [&](std::span<T> out) {
    for (std::size_t k = 0; k < list.size(); ++k) {
      std::optional<T> v = list[k].is_boolean() ? std::nullopt : read(list[k]);
      if (!v) throw common::ValueError(std::string(name) + "[" + std::to_string(k) + "] is not " + what + ".");
      out[k] = *v;
    }
  });
}

std::optional<std::int64_t> whole_of(const common::Json& v) {
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) return std::nullopt;  // past the int64 range
  if (v.is_number_float()) return common::to_int64(v.get<double>());
  return std::nullopt;
}

std::optional<std::int8_t> side_of(const common::Json& v) {
  const std::optional<std::int64_t> whole = whole_of(v);
  // Checked before the cast, which would otherwise wrap: 300 would turn into 44.
  if (!whole || *whole < -128 || *whole > 127) return std::nullopt;
  return static_cast<std::int8_t>(*whole);
}

template <class T>
common::Json list_of(const Column<T>& c) {
  common::Json out = common::Json::array();
  for (const T& v : c) {
    // int8_t is a character type in C++, so it is widened to go out as a plain number.
    if constexpr (std::is_same_v<T, std::int8_t>) out.push_back(static_cast<int>(v));
    else out.push_back(v);
  }
  return out;
}

// Columns are read in argument order, so the first bad one is reported. That the four have one
// length is left to aggregate(). The order of the seven reply lists is fixed, since callers know
// them only by position.
common::Json aggregate_entry(const common::Json& args) {
  const auto t = column_arg<std::int64_t>(args, 0, "t", "a whole number of milliseconds", whole_of);
  const auto p = column_arg<double>(args, 1, "p", "a number", common::number_of);
  const auto q = column_arg<double>(args, 2, "q", "a number", common::number_of);
  const auto s = column_arg<std::int8_t>(args, 3, "s", "a side (+1 or -1)", side_of);
  const std::int64_t window = common::count_arg(args, 4, "window_ms", 0, common::Fraction::kCut);
  const Prints r = aggregate(t, p, q, s, window);
  return common::Json::array({list_of(r.t), list_of(r.vwap), list_of(r.q), list_of(r.side), list_of(r.low),
                              list_of(r.high), list_of(r.fills)});
}

// The entry reaches only the exchange's configured addresses, so a caller cannot point
// the host's client at any other service.
common::Json binance_json_entry(const common::Json& args) {
  const std::string url = common::text_arg(args, 0, "url");
  const ExchangeSettings s = exchange_settings();
  bool ours = false;
  for (const std::string& origin : {s.spot, s.mirror, s.futures}) {
    // The slash is part of the match, so an origin that is merely the beginning of a longer host
    // name or port does not pass.
    if (url.rfind(origin + "/", 0) == 0) ours = true;
  }
  if (!ours) throw common::ValueError("url must be an address of the exchange's REST API (" + s.spot + ", " + s.mirror + " or " + s.futures + ").");
  const std::optional<double> timeout = common::optional_number_arg(args, 1, "timeout");
  // Written as "not in range" so that NaN, which fails every comparison, is refused too.
  if (timeout && !(*timeout > 0 && *timeout <= 120)) throw common::ValueError("timeout must be a number of seconds above 0 and at most 120.");
  return binance_json(url, timeout.value_or(12.0));
}

// Every entry spends at most LONGEST_CALL on the exchange, however it is called; the
// host's own budget, when shorter, still holds.
template <class F>
auto bounded(F form) {
  // The generic arguments let one wrapper serve both the form that takes parsed arguments and the
  // form that takes text and write options. The budget object lives until the form returns, so it
  // covers the whole call.
  return [form = std::move(form)](const auto&... args) {
    common::http::CallBudget budget(LONGEST_CALL);
    return form(args...);
  };
}

}  // namespace

void register_host_entries(common::Registry& r) {
  r.on_serve(use_host_disk_dir);
  // Register entries through `add` and not through r.add, or they would run without the budget.
  const auto add = [&r](const std::string& name, auto... forms) { r.add(name, bounded(std::move(forms))...); };
  add("pellum.store_coverage", [](const common::Json& args) { return store_of(args)->coverage(); });
  // A day of trades is written straight into the reply text, not through a Json tree.
  add(
      "pellum.store_arrays", [](const common::Json& args) { return trade_arrays_json(store_of(args)->arrays()); },
      [](std::string_view text, const common::WriteOptions& out) {
        return trade_arrays_text(store_of(common::parse(text))->arrays(), out);
      });
  add(
      "pellum.store_slice", [](const common::Json& args) { return trade_arrays_json(slice_of(args)); },
      [](std::string_view text, const common::WriteOptions& out) {
        return trade_arrays_text(slice_of(common::parse(text)), out);
      });
  add("pellum.store_update", [](const common::Json& args) {
    store_of(args)->update();
    return common::Json(nullptr);
  });
  add("pellum.store_want", [](const common::Json& args) {
    // The key is read first and the store opened last, so a bad from_ms leaves the registry as it
    // was.
    const StoreKey key = store_key(args);
    const std::int64_t from = common::count_arg(args, 2, "from_ms", 0, common::Fraction::kCut);
    store_of(key)->want(from);
    return common::Json(nullptr);
  });
  add("pellum.aggregate", aggregate_entry);
  add("pellum.configure", [](const common::Json& args) {
    const common::Json& record = common::arg(args, 0);
    // null is passed on as an empty record, and the reply holds the settings that configure()
    // returns.
    return settings_json(configure(record.is_null() ? common::Json::object() : record));
  });
  add("pellum.binance_fetch", [](const common::Json& args) {
    const std::string pair = pair_of(common::arg(args, 0));
    const common::Json& kind = common::arg(args, 1);
    const common::Json& params = common::arg(args, 2);
    // Params may be left out, but a list or a text is refused here, before any request is made.
    if (!params.is_null() && !params.is_object()) throw common::ValueError("params must be a record such as {\"fromId\": 5}.");
    return binance_fetch(pair, kind.is_string() ? kind.get<std::string>() : "spot",
                         params.is_null() ? common::Json::object() : params);
  });
  add("pellum.binance_json", binance_json_entry);
  add("pellum.binance_mirrored", [](const common::Json&) { return common::Json(binance_mirrored()); });
}

}  // namespace pellum

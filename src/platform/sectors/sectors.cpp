#include "platform/sectors/sectors.hpp"

#include <mutex>

#include "common/text/text.hpp"
#include "platform/ellswin/ellswin.hpp"

namespace sectors {

namespace {

// The exchange's lists change a few times a year; the screener loads them every six hours.
constexpr double LIST_TTL = 3600;

// Never destroyed, so a scope that ends during the process's exit still finds them.
std::mutex& module_mutex() {
  static auto* m = new std::mutex;
  return *m;
}

// null: the exchange-backed module; otherwise what a test installed.
std::shared_ptr<const std::optional<Constituents>>& installed() {
  static auto* slot = new std::shared_ptr<const std::optional<Constituents>>;
  return *slot;
}

}  // namespace

common::Json constituents(const std::string& index_name) {
  const ellswin::Reply reply =
      ellswin::nse_json("equity-stockIndices?index=" + common::percent_encode(index_name), LIST_TTL);
  const common::Json& rows = common::get(*reply, "data");
  if (!rows.is_array()) throw ellswin::NseError("The exchange sent no member list for " + index_name + ".");
  common::Json out = common::Json::array();
  for (const common::Json& row : rows) {
    const common::Json& symbol = common::get(row, "symbol");
    // The list starts with the index itself.
    if (!symbol.is_string() || symbol.get_ref<const std::string&>() == index_name) continue;
    out.push_back({{"symbol", symbol}});
  }
  return out;
}

std::optional<Constituents> import_module() {
  std::lock_guard lock(module_mutex());
  if (installed()) return *installed();
  return Constituents(&constituents);
}

ScopedModule::ScopedModule(std::optional<Constituents> module) {
  std::lock_guard lock(module_mutex());
  previous_ = installed();
  installed() = std::make_shared<const std::optional<Constituents>>(std::move(module));
}

ScopedModule::~ScopedModule() {
  std::lock_guard lock(module_mutex());
  installed() = previous_;
}

}  // namespace sectors

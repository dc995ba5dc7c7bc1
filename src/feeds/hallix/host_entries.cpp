/*
 * Registers the stock feed's functions under names the host can call with a JSON argument list.
 * Each entry picks its arguments by position, fills in defaults for null ones and returns the
 * result as JSON, with image bytes sent as base64 text.
 */
#include <openssl/evp.h>

#include "common/numbers/numbers.hpp"
#include "common/entries/registry.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "feeds/hallix/hallix.hpp"

namespace hallix {

namespace {

std::string base64(const std::string& bytes) {
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock writes. Four bytes need 8 + 1, and the resize below drops the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

// Only null takes the fallback; a value that does not convert becomes 0, which candles_of treats
// as daily bars.
std::int64_t whole_arg(const Json& v, std::int64_t fallback) {
  if (v.is_null()) return fallback;
  return common::to_int64(common::num_or(v, 0.0)).value_or(0);
}

}  // namespace

void register_host_entries(common::Registry& r) {
  using common::arg;
  r.add("hallix.search", [](const Json& a) { return search(arg(a, 0)); });
  r.add("hallix.logo", [](const Json& a) {
    Image image = logo(arg(a, 0));
    return Json{{"type", image.type}, {"base64", base64(image.bytes)}};
  });
  r.add("hallix.history", [](const Json& a) { return history(arg(a, 0)); });
  r.add("hallix.quote", [](const Json& a) { return quote(arg(a, 0)); });
  // The host's live-bar shift for one bar length: [body, seconds].
  r.add("hallix.offset_for", [](const Json& a) {
    return Json(offset_for(arg(a, 0))(whole_arg(arg(a, 1), 0)));
  });
  r.add("hallix.symbol_of", [](const Json& a) { return Json(symbol_of(arg(a, 0))); });
  r.add("hallix.label_of", [](const Json& a) {
    const Json& s = arg(a, 0);
    return Json(label_of(s.is_string() ? s.get<std::string>() : common::py_str(s)));
  });
  r.add("hallix.exchange_name", [](const Json& a) {
    return Json(exchange_name(arg(a, 0), arg(a, 1).is_null() ? Json("") : arg(a, 1)));
  });
  r.add("hallix.candles_of", [](const Json& a) {
    return yarvell::candles_json(candles_of(arg(a, 0), whole_arg(arg(a, 1), 0)));
  });
  r.add("hallix.delay_of", [](const Json& a) {
    const Json& now = arg(a, 1);
    // A null second argument is the same as leaving the time out.
    return Json(delay_of(arg(a, 0), now.is_null() ? std::nullopt : common::finite_float(now)));
  });
}

}  // namespace hallix

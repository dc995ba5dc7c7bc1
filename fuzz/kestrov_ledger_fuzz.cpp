// The challenge auditor on any ledger text: read as the host reads it, verified as it
// stands, then resealed so that the replay runs over every record. A refusal is a
// ValueError; no input may crash, and a sealed record's text must seal again the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "challenge/canonical.hpp"
#include "challenge/kestrov.hpp"
#include "common/digest.hpp"
#include "common/errors.hpp"
#include "common/json/json_text.hpp"

namespace {

using common::Json;

// The records linked and sealed again, in their own key order.
Json resealed(const Json& records) {
  Json ledger = Json::array();
  std::string prev(kestrov::GENESIS);
  for (const Json& item : records) {
    if (!item.is_object()) continue;
    Json rec = item;
    rec["prev"] = prev;
    rec.erase("hash");
    prev = common::sha256_hex(kestrov::_js_json(rec));
    rec["hash"] = prev;
    if (kestrov::record_hash(rec) != prev) std::abort();
    ledger.push_back(std::move(rec));
  }
  return ledger;
}

void audit(const Json& body) {
  try {
    kestrov::verify(body);
  } catch (const common::ValueError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  Json records;
  try {
    records = common::parse(std::string_view(reinterpret_cast<const char*>(bytes), size));
  } catch (const common::ValueError&) {
    return 0;
  }
  audit(Json{{"ledger", records}});
  if (!records.is_array()) return 0;
  try {
    audit(Json{{"ledger", resealed(records)}});
  } catch (const common::ValueError&) {
    // A record too deep to seal.
  }
  return 0;
}

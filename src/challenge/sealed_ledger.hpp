// Sealed ledgers for the tests and benchmarks, linked and sealed as the challenge page does
// it: "prev" after "type" and "t", then the record's own entries, then "hash", the SHA-256
// of the compact text of everything before it.
#pragma once

#include <string>
#include <utility>

#include "challenge/canonical.hpp"
#include "common/digest.hpp"
#include "common/value/json.hpp"

namespace testing_support {

class SealedLedger {
 public:
  // Appends `entries` ("type" and "t" first when they are there) as the next sealed record.
  SealedLedger& add(const common::Json& entries) {
    common::Json rec = common::Json::object();
    for (const char* lead : {"type", "t"}) {
      if (entries.contains(lead)) rec[lead] = entries[lead];
    }
    rec["prev"] = prev_;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it.key() != "type" && it.key() != "t") rec[it.key()] = it.value();
    }
    prev_ = common::sha256_hex(kestrov::_js_json(rec));
    rec["hash"] = prev_;
    ledger_.push_back(std::move(rec));
    return *this;
  }

  const common::Json& records() const { return ledger_; }
  common::Json body() const { return common::Json{{"ledger", ledger_}}; }

 private:
  common::Json ledger_ = common::Json::array();
  std::string prev_ = std::string(kestrov::GENESIS);
};

}  // namespace testing_support

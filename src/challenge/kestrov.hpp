// The funded-account challenge auditor: checks a sealed ledger's hash chain, replays it,
// recomputes every balance, fill and P&L, applies the plan's rules and gives the verdict,
// the trade statistics and the coaching lines. Keeps nothing between calls.
#pragma once

#include <string>

#include "common/value/json.hpp"
#include "common/json/json_text.hpp"

namespace kestrov {

// {"plans": the plan table, "sizes": the account sizes per currency}.
common::Json plans();

// The verdict on body {"ledger": [...]}: {"error": "No challenge ledger."}, a "tampered"
// reply, or the full reply. ValueError with a sentence for a ledger it cannot read.
common::Json verify(const common::Json& body);

// A record's seal: the SHA-256 of its canonical text without "hash", 64 lowercase hex digits.
std::string record_hash(const common::Json& rec);

// Walks the chain: {"ok": true, "brokenAt": null, "last": ...} or the first bad record's
// {"ok": false, "brokenAt": i, "why": ...}. ValueError for an item that is not a record.
common::Json check_chain(const common::Json& ledger);

// The three for a value read from text with common::parse_keeping_literals: a whole number
// beyond 64 bits is sealed with its own digits, where the tree alone holds the nearest
// double (and its text, 1e+22 for 10^22).
common::Json verify(const common::Json& body, const common::NumberLiterals& literals);
std::string record_hash(const common::Json& rec, const common::NumberLiterals& literals);
common::Json check_chain(const common::Json& ledger, const common::NumberLiterals& literals);

}  // namespace kestrov

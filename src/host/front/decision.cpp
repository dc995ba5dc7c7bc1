/*
 * Writes an error reply's one sentence as JSON text, using options that are built on first use and
 * then shared by later callers.
 */
#include "host/front/decision.hpp"

namespace host {

const common::WriteOptions& page_text() {
  static const common::WriteOptions out = [] {
    common::WriteOptions o = common::default_text();
    o.non_finite = common::NonFinite::kNull;
    return o;
  }();
  return out;
}

Reply error_reply(int status, const std::string& sentence) {
  return Reply{status, common::dump(common::Json{{"error", sentence}}, page_text()), false};
}

}  // namespace host

/*
 * Finds an entry by name, runs it and turns the outcome into a status with a reply. call() takes
 * parsed arguments, while call_text() first offers the raw text to an entry's text form and
 * otherwise parses it and hands over to call(). Both run the entry inside guarded(), where the
 * time budget is set and exceptions become error records.
 */
#include "host/host.hpp"

#include <new>

#include "common/errors.hpp"
#include "common/net/http.hpp"
#include "host/screener_service.hpp"

namespace host {

namespace {

constexpr const char* kVersion = "0.1.0";
// The most one call spends on outside requests, however many it makes.
constexpr double kOutsideSeconds = 45.0;

CallResult failure(int status, const std::string& sentence, const char* kind) {
  return {status, common::Json{{"error", sentence}, {"kind", kind}}, std::nullopt};
}

// A bridge or broker refusal also carries its code, so a page can tell "LOGIN" from "OFFLINE".
CallResult refusal(const common::ValueError& e) {
  CallResult r = failure(400, e.what(), e.kind());
  if (const auto* bridge = dynamic_cast<const common::BridgeError*>(&e)) {
    r.reply["code"] = bridge->code();
  } else if (const auto* broker = dynamic_cast<const common::BrokerError*>(&e)) {
    r.reply["code"] = broker->code();
  }
  return r;
}

// Runs one form of an entry; its errors become the replies every caller sees.
template <class F>
CallResult guarded(F&& run) {
  // bad_alloc derives from std::exception, so its handler must stay ahead of the general one;
  // otherwise a memory shortage would be answered with 500 instead of 503.
  try {
    common::http::CallBudget budget(kOutsideSeconds);
    return run();
  } catch (const common::ValueError& e) {
    return refusal(e);
  } catch (const std::bad_alloc&) {
    return failure(503, "The host ran short of memory for this call; try again in a moment.", "MemoryError");
  } catch (const std::exception& e) {
    return failure(500, std::string("Internal error: ") + e.what(), "InternalError");
  }
}

CallResult call_general(const std::string& name, std::string_view args) {
  common::Json parsed;
  // Parsing comes before the lookup here, so broken JSON for an unknown entry gets 400, not 404.
  try {
    parsed = common::parse(args);
  } catch (const common::ValueError& e) {
    return failure(400, e.what(), "ValueError");
  }
  return call(name, parsed);
}

}  // namespace

void register_builtin(common::Registry& r) {
  r.add("host.version", [](const common::Json&) {
    return common::Json{{"name", "ostrevane"}, {"version", kVersion}};
  });
  // The table is read when the entry runs, not while it is added: registry() is still building its
  // static then and must not be entered again.
  r.add("host.entries", [](const common::Json&) {
    common::Json out = common::Json::array();
    for (const auto& n : registry().names()) out.push_back(n);
    return out;
  });
  register_screener_service(r);
}

const common::Registry& registry() {
  static const common::Registry table = [] {
    common::Registry r;
    register_modules(r);
    return r;
  }();
  return table;
}

CallResult call(const std::string& name, const common::Json& args) {
  const common::Entry* entry = registry().find(name);
  if (!entry) return failure(404, "Unknown entry: " + name + ".", "NotFound");
  if (!args.is_array()) return failure(400, "The arguments must be a JSON array.", "ValueError");
  return guarded([&] { return CallResult{200, (*entry)(args), std::nullopt}; });
}

CallResult call_text(const std::string& name, std::string_view args, const common::WriteOptions& out) {
  const common::TextEntry* entry = registry().find_text(name);
  if (!entry || out.indent >= 0) return call_general(name, args);
  bool declined = false;
  CallResult r = guarded([&] {
    std::optional<std::string> text = (*entry)(args, out);
    // Stays false when the text form throws, so that error is returned as it stands; only an empty
    // optional sends the call down the general path.
    declined = !text;
    return CallResult{200, common::Json(), std::move(text)};
  });
  return declined ? call_general(name, args) : r;
}

std::string reply_text(const CallResult& r, const common::WriteOptions& out) {
  return r.text ? *r.text : common::dump(r.reply, out);
}

std::string reply_text(CallResult&& r, const common::WriteOptions& out) {
  return r.text ? std::move(*r.text) : common::dump(r.reply, out);
}

}  // namespace host

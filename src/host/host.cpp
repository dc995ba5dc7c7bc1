#include "host/host.hpp"

#include "common/errors.hpp"

namespace host {

namespace {

constexpr const char* kVersion = "0.1.0";

CallResult failure(int status, const std::string& sentence, const char* kind) {
  return {status, common::Json{{"error", sentence}, {"kind", kind}}};
}

}  // namespace

void register_builtin(common::Registry& r) {
  r.add("host.version", [](const common::Json&) {
    return common::Json{{"name", "ostrevane"}, {"version", kVersion}};
  });
  r.add("host.entries", [](const common::Json&) {
    common::Json out = common::Json::array();
    for (const auto& n : registry().names()) out.push_back(n);
    return out;
  });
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
  try {
    return {200, (*entry)(args)};
  } catch (const common::ValueError& e) {
    return failure(400, e.what(), e.kind());
  } catch (const std::exception& e) {
    return failure(500, std::string("Internal error: ") + e.what(), "InternalError");
  }
}

}  // namespace host

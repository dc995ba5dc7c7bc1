/*
 * Turns a request's raw head fields into a decoded path, the authority of an absolute target, and
 * yes-or-no answers about codings, 100-continue and form uploads. The functions keep no state
 * between calls, and they match schemes and field values without regard to case.
 */
#include "host/front/request_head.hpp"

#include <algorithm>

#include "host/http_text.hpp"

namespace host::front {

namespace {

enum class Match { kWhole, kStart };

bool any_of_nocase(const std::vector<std::string>& values, std::string_view text, Match match) {
  return std::any_of(values.begin(), values.end(), [&](const std::string& v) {
    const std::string_view t = trim_spaces(v);
    return match == Match::kWhole ? equals_nocase(t, text) : starts_with_nocase(t, text);
  });
}

// The path of a request target: the query cut off, %XX escapes decoded ("+" stays).
std::string path_of(std::string_view target) {
  target = target.substr(0, target.find('?'));
  std::string out;
  out.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    // An escape needs two characters after the '%', so a cut-off or non-hex one such as "%4" or
    // "%zz" is copied as it stands.
    if (target[i] == '%' && i + 2 < target.size()) {
      const int hi = hex_digit(target[i + 1]);
      const int lo = hex_digit(target[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // "%2F" gives 2 * 16 + 15 = 47, a '/'. Decoding is done once: "%2541" becomes "%41".
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += target[i];
  }
  return out;
}

}  // namespace

RequestHead request_head(const RequestHeadFields& f) {
  RequestHead head{f.method, {}, f.hosts, f.origins, std::nullopt};
  std::string_view target = f.target;
  constexpr std::string_view kScheme = "http://";
  if (starts_with_nocase(target, kScheme)) {
    target.remove_prefix(kScheme.size());
    // With no delimiter the search gives npos, which min turns into the whole rest.
    const std::size_t end = std::min(target.find_first_of("/?#"), target.size());
    head.authority = std::string(target.substr(0, end));
    target.remove_prefix(end);
    if (target.empty() || target.front() != '/') {
      head.path.assign(1, '/');
      return head;
    }
  }
  head.path = path_of(target);
  return head;
}

bool sent_as_it_is(const std::vector<std::string>& fields) {
  const auto codings = list_elements(fields);
  // True for no codings at all, so a request without the field passes.
  return std::all_of(codings.begin(), codings.end(), [](std::string_view c) { return equals_nocase(c, "identity"); });
}

bool expects_continue(const RequestHeadFields& f) {
  // An HTTP/1.0 client is never sent a 1xx answer.
  return f.version >= 11 && any_of_nocase(f.expects, "100-continue", Match::kWhole);
}

bool is_form_upload(const RequestHeadFields& f) {
  // Only the start is matched, since parameters such as the boundary follow the type.
  return any_of_nocase(f.content_types, "multipart/form-data", Match::kStart);
}

}  // namespace host::front

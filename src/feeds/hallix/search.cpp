// The public symbol search ("Stocks", provider "world") with its cache, and the image
// type of a logo by its leading bytes.
#include "common/time/clock.hpp"
#include "common/errors.hpp"
#include "common/net/fetch.hpp"
#include "common/net/http.hpp"
#include "common/json/json_text.hpp"
#include "common/text/py_strip.hpp"
#include "common/text/text.hpp"
#include "common/text/utf8_check.hpp"
#include "feeds/hallix/hallix.hpp"
#include "feeds/hallix/state.hpp"

namespace hallix {

namespace {

constexpr double kTimeout = 12.0;
constexpr double kFresh = 600.0;
constexpr std::size_t kQueryChars = 40;
constexpr std::size_t kNameChars = 60;
// Far above any search reply; only keeps a broken peer from filling memory.
constexpr std::size_t kMaxReply = 8u << 20;

// Used for replies that cannot be read as well as for failed connections, so callers see one
// sentence for both.
const char* const kUnreachable = "Could not reach stock search. Check the internet.";

Json reply_of(Json rows) {
  // Counted before rows is moved into the reply, since its content cannot be relied on afterwards.
  const std::size_t total = rows.size();
  Json out = Json::object();
  out["provider"] = "world";
  out["results"] = std::move(rows);
  out["total"] = total;
  out["hasMore"] = false;
  out["complete"] = false;
  out["scope"] = "provider-search";
  return out;
}

Json fetch_quotes(const std::string& text) {
  common::http::Request r;
  // The slash is left as it is and the rest is escaped: "a b/c&d" is sent as a%20b/c%26d.
  r.url = SEARCH_URL() + "?q=" + common::percent_encode(text, "/") +
          "&quotesCount=25&newsCount=0&listsCount=0&enableFuzzyQuery=false&enableLogoUrl=true";
  r.headers = yarvell::request_headers();
  r.connect_timeout = kTimeout;
  r.read_timeout = kTimeout;
  // One byte over the limit, so that a body of exactly kMaxReply bytes still fits.
  r.max_body = kMaxReply + 1;
  common::http::Response res = common::fetch_or_refuse<common::ValueError>(r, kUnreachable);
  if (res.status < 200 || res.status > 299) {
    throw common::ValueError("Stock search did not work just now (HTTP " +
                             std::to_string(res.status) + "). Try again in a moment.");
  }
  Json reply;
  try {
    // This refusal and a parse failure both end in the catch below and leave as the same sentence.
    if (res.truncated || !common::valid_utf8(res.body)) throw common::ValueError(kUnreachable);
    reply = common::parse(res.body);
  } catch (const common::ValueError&) {
    throw common::ValueError(kUnreachable);
  }
  // A reply of another shape cannot be read either.
  if (!reply.is_object()) throw common::ValueError(kUnreachable);
  const Json& quotes = common::get(reply, "quotes");
  // Tested before the type, so a missing or empty "quotes" means no hits and not an unreadable
  // reply.
  if (common::is_empty(quotes)) return Json::array();
  if (!quotes.is_array()) throw common::ValueError(kUnreachable);
  return quotes;
}

std::string upper_text(const Json& v) {
  return common::is_empty(v) ? "" : common::ascii_upper(common::py_str(v));
}

// Remembers an https address on the accepted image host as the symbol's logo.
void remember_logo(const std::string& symbol, const Json& logo_url) {
  const std::string source = common::is_empty(logo_url) ? "" : common::py_str(logo_url);
  auto parts = common::http::parse_url(source);
  if (!parts || parts->scheme != "https" || parts->host != logo_host()) return;
  detail::State& st = detail::state();
  std::lock_guard guard(st.lock);
  st.logo_sources.insert_or_assign(symbol, source);
}

// Gives nothing for an item that is no object, has a kind outside KINDS or a symbol that does not
// match, so one odd item is skipped without losing the rest.
std::optional<Json> row_of(const Json& q) {
  if (!q.is_object()) return std::nullopt;
  const std::string_view* kind = yarvell::lookup(KINDS, upper_text(common::get(q, "quoteType")));
  const std::string symbol = upper_text(common::get(q, "symbol"));
  if (!kind || !matches_symbol(symbol)) return std::nullopt;
  // A pointer because it may have to switch to the long name; if that is empty too, the symbol
  // serves as the name.
  const Json* name = &common::get(q, "shortname");
  if (common::is_empty(*name)) name = &common::get(q, "longname");
  const std::string name_text = common::is_empty(*name) ? symbol : common::py_str(*name);
  Json row = Json::object();
  row["symbol"] = symbol;
  row["label"] = label_of(symbol);
  row["name"] = common::utf8_prefix(name_text, kNameChars);
  row["exchange"] = exchange_name(common::get(q, "exchange"), common::get(q, "exchDisp"));
  row["kind"] = std::string(*kind);
  // True for any address given, even one that remember_logo turns down for its scheme or host.
  row["hasLogo"] = !common::is_empty(common::get(q, "logoUrl"));
  remember_logo(symbol, common::get(q, "logoUrl"));
  return row;
}

}  // namespace

Json search(const Json& body) {
  const Json& q = common::get(body, "q");
  const std::string raw = common::is_empty(q) ? "" : common::py_str(q);
  // Trimmed before the cut, so leading blanks do not use up the 40 characters.
  const std::string text = common::utf8_prefix(common::py_strip(raw), kQueryChars);
  if (text.empty()) return reply_of(Json::array());
  // Only the cache key is in upper case; the text sent keeps the caller's spelling.
  const std::string key = common::ascii_upper(text);
  if (auto rows = detail::state().search.get(key, common::now(), kFresh)) return reply_of(std::move(*rows));
  Json rows = Json::array();
  // A failed fetch throws past the put below, so failures are not cached, while an empty result
  // is.
  for (const Json& quote : fetch_quotes(text)) {
    if (auto row = row_of(quote)) rows.push_back(std::move(*row));
  }
  // The clock is read again after the fetch, so the ten minutes count from the reply and not from
  // the request.
  detail::state().search.put(key, rows, common::now());
  return reply_of(std::move(rows));
}

std::string image_type(std::string_view blob) {
  if (blob.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return "image/png";
  if (blob.substr(0, 3) == "\xff\xd8\xff") return "image/jpeg";
  // The size test must come first: substr(8, 4) throws on a blob shorter than 8 bytes. Bytes 4 to
  // 7 hold the RIFF length and are not compared.
  if (blob.size() >= 12 && blob.substr(0, 4) == "RIFF" && blob.substr(8, 4) == "WEBP") {
    return "image/webp";
  }
  throw common::ValueError("Logo source did not return an image");
}

}  // namespace hallix

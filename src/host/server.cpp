#include "host/server.hpp"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "common/errors.hpp"
#include "common/json_text.hpp"
#include "host/connection.hpp"
#include "host/host.hpp"

namespace host {

namespace {

common::WriteOptions page_text() {
  common::WriteOptions o = common::default_text();
  o.non_finite = common::NonFinite::kNull;  // pages get null for non-finite numbers
  return o;
}

void send(httplib::Response& res, int status, const common::Json& body) {
  res.status = status;
  res.set_content(common::dump(body, page_text()), "application/json");
}

void send_error(httplib::Response& res, int status, const std::string& sentence) {
  send(res, status, common::Json{{"error", sentence}});
}

// A page of another site must not drive the API: the endpoints change settings and start jobs.
bool origin_allowed(const httplib::Request& req, int port) {
  if (!req.has_header("Origin")) return true;
  std::string origin = req.get_header_value("Origin");
  std::string p = std::to_string(port);
  return origin == "http://127.0.0.1:" + p || origin == "http://localhost:" + p;
}

// The reply text moves into the response, which httplib sends from where it lies.
void answer(CallResult&& r, httplib::Response& res) {
  if (r.status == 200) {
    res.status = 200;
    res.body = reply_text(std::move(r), page_text());
    res.set_header("Content-Type", "application/json");
  } else {
    send_error(res, r.status, r.reply.value("error", std::string("Error")));
  }
}

std::string too_large(std::size_t limit) {
  return fmt::format("The request body is larger than the limit of {} bytes.", limit);
}

// The length of a body sent as it is (no chunks, no compression), when the header is plain
// digits: such a body is read straight into its string.
std::optional<std::size_t> plain_length(const httplib::Request& req) {
  if (!req.has_header("Content-Length") || req.has_header("Transfer-Encoding") ||
      req.has_header("Content-Encoding")) {
    return std::nullopt;
  }
  const std::string text = req.get_header_value("Content-Length");
  std::size_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// The body as sent, whatever its Content-Type says (curl -d labels JSON as a form), up to
// the limit; nullopt once a refusal is set in `res`.
std::optional<std::string> read_body(const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& reader, std::size_t limit) {
  if (req.is_multipart_form_data()) {
    close_after_reply();
    send_error(res, 400, "The request body must be JSON text, not a form upload.");
    return std::nullopt;
  }
  if (req.has_header("Content-Length") && req.get_header_value<std::uint64_t>("Content-Length") > limit) {
    close_after_reply();
    send_error(res, 413, too_large(limit));
    return std::nullopt;
  }
  std::string body;
  if (const auto length = plain_length(req)) {
    body.resize(*length);
    if (read_request_bytes(body.data(), body.size())) return body;
    close_after_reply();
    send_error(res, 400, "The request body could not be read whole.");
    return std::nullopt;
  }
  bool over = false;
  const bool whole = reader([&](const char* data, std::size_t n) {
    if (n > limit - body.size()) {
      over = true;
      return false;
    }
    body.append(data, n);
    return true;
  });
  if (over || !whole) {
    close_after_reply();
    send_error(res, over ? 413 : 400, over ? too_large(limit) : "The request body could not be read whole.");
    return std::nullopt;
  }
  return body;
}

// The sentence of a refusal httplib makes itself (a path nobody serves, a request that does
// not parse, a body over the limit), so every reply is JSON.
std::string status_sentence(const httplib::Request& req, int status, std::size_t limit) {
  switch (status) {
    case 404: return "Nothing is served at " + req.path + ": use POST /api/<module>/<function>.";
    case 405: return "Only POST is served at " + req.path + ".";
    case 413: return too_large(limit);
    case 400: return "The request could not be read as HTTP.";
    default: return fmt::format("The request could not be served (HTTP {}).", status);
  }
}

}  // namespace

Server::Server(ServerLimits limits) : limits_(limits), http_(std::make_unique<LimitedServer>(limits)) {
  using httplib::ContentReader;
  using httplib::Request;
  using httplib::Response;
  http_->Post("/api/oa", [this](const Request& req, Response& res, const ContentReader& reader) {
    if (!origin_allowed(req, port_)) return send_error(res, 403, "Requests from other sites are refused.");
    auto text = read_body(req, res, reader, limits_.max_body);
    if (!text) return;
    common::Json body;
    try {
      body = common::parse(*text);
    } catch (const common::ValueError& e) {
      return send_error(res, 400, e.what());
    }
    answer(call("tolvex.run", common::Json::array({body})), res);
  });
  http_->Post(R"(/api/([A-Za-z0-9_]+)/([A-Za-z0-9_]+))",
              [this](const Request& req, Response& res, const ContentReader& reader) {
                if (!origin_allowed(req, port_)) {
                  return send_error(res, 403, "Requests from other sites are refused.");
                }
                auto text = read_body(req, res, reader, limits_.max_body);
                if (!text) return;
                // The body is read once, by the entry's own reader when it has one.
                const std::string_view args = text->empty() ? std::string_view("[]") : std::string_view(*text);
                answer(call_text(req.matches[1].str() + "." + req.matches[2].str(), args, page_text()), res);
              });
  // Any other POST is refused before its body is read.
  http_->Post(".*", [](const Request& req, Response& res, const ContentReader&) {
    close_after_reply();
    send_error(res, 404, "Nothing is served at " + req.path + ": use POST /api/<module>/<function>.");
  });
  const auto post_only = [](const Request& req, Response& res) {
    res.set_header("Allow", "POST");
    send_error(res, 405, "Only POST is served at " + req.path + ".");
  };
  http_->Get("/api/.*", post_only);
  http_->Put("/api/.*", post_only);
  http_->Patch("/api/.*", post_only);
  http_->Delete("/api/.*", post_only);
  http_->Options("/api/.*", post_only);
  using Outcome = httplib::Server::HandlerResponse;
  http_->set_error_handler(httplib::Server::HandlerWithResponse([this](const Request& req, Response& res) {
    if (!res.body.empty()) return Outcome::Unhandled;  // a sentence of ours is already set
    send_error(res, res.status, status_sentence(req, res.status, limits_.max_body));
    return Outcome::Handled;
  }));
  http_->set_exception_handler([](const Request&, Response& res, std::exception_ptr ep) {
    std::string what = "unknown";
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    send_error(res, 500, "Internal error: " + what);
  });
}

Server::~Server() = default;

int Server::bind(int port) {
  if (port == 0) {
    port_ = http_->bind_to_any_port("127.0.0.1");
  } else {
    port_ = http_->bind_to_port("127.0.0.1", port) ? port : -1;
  }
  return port_;
}

// httplib's stop() does nothing until its accept loop runs, so a stop that came first would
// leave listen() serving for ever; each side here checks the other's mark instead.
void Server::listen() {
  listening_ = true;
  if (!stopped_) http_->listen_after_bind();
  listening_ = false;
}

void Server::stop() {
  stopped_ = true;
  if (!listening_) return;  // listen() has not begun, and will now return at once
  // The loop starts within moments of listen() beginning; a failed bind returns instead.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (listening_ && !http_->is_running() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  http_->stop();
}

}  // namespace host

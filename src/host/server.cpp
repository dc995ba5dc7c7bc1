#include "host/server.hpp"

#include <httplib.h>

#include "common/errors.hpp"
#include "common/json_text.hpp"
#include "host/host.hpp"

namespace host {

namespace {

void send(httplib::Response& res, int status, const common::Json& body) {
  common::WriteOptions o = common::default_text();
  o.non_finite = common::NonFinite::kNull;  // pages get null for non-finite numbers
  res.status = status;
  res.set_content(common::dump(body, o), "application/json");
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

void answer(const std::string& name, const common::Json& args, httplib::Response& res) {
  CallResult r = call(name, args);
  if (r.status == 200) {
    send(res, 200, r.reply);
  } else {
    send_error(res, r.status, r.reply.value("error", std::string("Error")));
  }
}

}  // namespace

Server::Server() : http_(std::make_unique<httplib::Server>()) {
  http_->Post("/api/oa", [this](const httplib::Request& req, httplib::Response& res) {
    if (!origin_allowed(req, port_)) return send_error(res, 403, "Requests from other sites are refused.");
    common::Json body;
    try {
      body = common::parse(req.body);
    } catch (const common::ValueError& e) {
      return send_error(res, 400, e.what());
    }
    answer("tolvex.run", common::Json::array({body}), res);
  });
  http_->Post(R"(/api/([A-Za-z0-9_]+)/([A-Za-z0-9_]+))",
              [this](const httplib::Request& req, httplib::Response& res) {
                if (!origin_allowed(req, port_)) {
                  return send_error(res, 403, "Requests from other sites are refused.");
                }
                common::Json args = common::Json::array();
                if (!req.body.empty()) {
                  try {
                    args = common::parse(req.body);
                  } catch (const common::ValueError& e) {
                    return send_error(res, 400, e.what());
                  }
                }
                answer(req.matches[1].str() + "." + req.matches[2].str(), args, res);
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

void Server::listen() { http_->listen_after_bind(); }

void Server::stop() { http_->stop(); }

}  // namespace host

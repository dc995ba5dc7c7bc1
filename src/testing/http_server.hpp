// A loopback HTTP(S) server for tests: canned replies or handlers per path, a record of
// the requests received, and an HTTPS mode with a certificate made at run time.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace testing_support {

struct Received {
  std::string method;
  std::string path;   // as sent, still percent-encoded
  std::string query;  // the text after "?", as sent
  std::string body;
  std::map<std::string, std::string> headers;
  int remote_port = 0;  // the client's side of the connection
};

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  double delay = 0.0;  // seconds to wait before answering
};

Reply json_reply(std::string body, int status = 200);
Reply text_reply(std::string body, int status = 200, std::string content_type = "text/plain");
Reply redirect_reply(std::string location, int status = 302);

using Handler = std::function<Reply(const Received&)>;

class HttpServer {
 public:
  enum class Mode { kHttp, kHttps };

  enum class Connections { kClose, kKeepOpen };

  // Starts listening on 127.0.0.1 at a free port. kHttps makes a self-signed certificate
  // for 127.0.0.1 and localhost and writes it to ca_file(). kClose ends each connection
  // after its answer; kKeepOpen lets clients reuse them. A connection's next request, and
  // each read or write, is waited for 30 s, so a client a busy machine holds up is still
  // answered; the destructor ends the connections still open.
  explicit HttpServer(Mode mode = Mode::kHttp, Connections connections = Connections::kClose);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // The same reply for every request to `path` (any method); unknown paths get 404.
  void reply(const std::string& path, Reply canned);
  void on(const std::string& path, Handler handler);

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
  std::string base_url() const;
  // The address under another name for the same socket, such as "localhost".
  std::string base_url_as(const std::string& host) const;
  // The PEM file that verifies this server's certificate (kHttps only).
  const std::string& ca_file() const { return ca_file_; }

  // Ends at once every connection that clients keep open to this server, as a server's idle
  // time-out would; call it between requests, when every such connection idles.
  void close_idle_connections();

  std::vector<Received> requests() const;
  std::size_t count(const std::string& path) const;
  void clear_requests();

 private:
  Reply answer(const Received& request);
  void wait(double seconds) const;
  void wait_listening() const;

  Mode mode_;
  std::string cert_dir_;
  std::string ca_file_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> listen_ended_{false};
  mutable std::mutex mutex_;
  std::map<std::string, Handler> handlers_;
  std::vector<Received> received_;
};

}  // namespace testing_support

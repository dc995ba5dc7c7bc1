#include "testing/http_server.hpp"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <httplib.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "testing/waiting.hpp"

namespace testing_support {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("test certificate: bad extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A self-signed certificate for 127.0.0.1 and localhost, valid for a day.
Cert self_signed(EVP_PKEY* key) {
  Cert cert(X509_new());
  X509_set_version(cert.get(), 2);
  unsigned char serial[8];
  RAND_bytes(serial, sizeof serial);
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
  add_extension(cert.get(), NID_ext_key_usage, "serverAuth");
  add_extension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  if (X509_sign(cert.get(), key, EVP_sha256()) == 0) {
    throw std::runtime_error("test certificate: signing failed");
  }
  return cert;
}

std::string make_temp_dir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "ostrevane-tls-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("test certificate: no temp dir");
  return pattern;
}

void write_pem(const std::string& path, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) throw std::runtime_error("test certificate: cannot write " + path);
  PEM_write_X509(f, cert);
  std::fclose(f);
}

// Seconds the server waits on a client: for a request on a connection, and for each read
// or write.
constexpr time_t kClientWait = 30;
constexpr std::size_t kThreads = 32;

Received received_of(const httplib::Request& req) {
  Received r;
  r.method = req.method;
  const auto q = req.target.find('?');
  r.path = req.target.substr(0, q);
  r.query = q == std::string::npos ? "" : req.target.substr(q + 1);
  r.body = req.body;
  for (const auto& [k, v] : req.headers) r.headers.emplace(k, v);
  r.remote_port = req.remote_port;
  return r;
}

}  // namespace

Reply json_reply(std::string body, int status) {
  return text_reply(std::move(body), status, "application/json");
}

Reply text_reply(std::string body, int status, std::string content_type) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

Reply redirect_reply(std::string location, int status) {
  Reply r = text_reply("", status);
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

HttpServer::HttpServer(Mode mode, Connections connections) : mode_(mode) {
  if (mode_ == Mode::kHttps) {
    Key key(EVP_EC_gen("P-256"));
    if (!key) throw std::runtime_error("test certificate: no key");
    Cert cert = self_signed(key.get());
    cert_dir_ = make_temp_dir();
    ca_file_ = cert_dir_ + "/ca.pem";
    write_pem(ca_file_, cert.get());
    server_ = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // httplib gives a connection's first request, like every next one, only its keep-alive time
  // to arrive (and reads and writes five seconds): a client that a busy machine holds up for
  // a second between its handshake and its request would get no answer. The destructor ends
  // the connections that clients keep open, so waiting long costs no test its end.
  server_->set_keep_alive_timeout(kClientWait);
  server_->set_read_timeout(kClientWait);
  server_->set_write_timeout(kClientWait);
  // Enough threads that connections waiting for their next request never hold a new one back.
  server_->new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  // Answers go out whole at once, as production servers send them, not after a delayed ACK.
  server_->set_tcp_nodelay(true);
  if (connections == Connections::kClose) server_->set_keep_alive_max_count(1);
  auto route = [this](const httplib::Request& req, httplib::Response& res) {
    Reply r = answer(received_of(req));
    wait(r.delay);
    res.status = r.status;
    for (const auto& [k, v] : r.headers) res.set_header(k, v);
    res.set_content(r.body, r.content_type);
  };
  server_->Get(".*", route);
  server_->Post(".*", route);
  server_->Put(".*", route);
  server_->Delete(".*", route);
  int listening = -1;
  server_->set_socket_options([&listening](socket_t sock) {
    httplib::default_socket_options(sock);
    listening = sock;
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  server_->set_socket_options(httplib::default_socket_options);
  if (port_ <= 0) throw std::runtime_error("test server: cannot bind 127.0.0.1");
  // httplib listens with a backlog of 5; the kernel drops connections past it and the client
  // tries again only a second later, so eight clients connecting at once would stall.
  if (listening >= 0) ::listen(listening, 128);
  thread_ = std::thread([this] {
    server_->listen_after_bind();
    listen_ended_ = true;
  });
  wait_listening();
}

// httplib's stop() does nothing until the accept loop runs, so a stop before that would
// leave the thread serving and the join hanging.
void HttpServer::wait_listening() const {
  testing_support::wait_until([this] { return server_->is_running() || listen_ended_.load(); });
}

HttpServer::~HttpServer() {
  stopping_ = true;
  wait_listening();
  server_->stop();
  // Its threads would otherwise wait out kClientWait on connections that clients keep open.
  close_idle_connections();
  if (thread_.joinable()) thread_.join();
  if (!cert_dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(cert_dir_, ec);
  }
}

void HttpServer::reply(const std::string& path, Reply canned) {
  on(path, [canned = std::move(canned)](const Received&) { return canned; });
}

void HttpServer::on(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[path] = std::move(handler);
}

std::string HttpServer::base_url() const { return base_url_as("127.0.0.1"); }

std::string HttpServer::base_url_as(const std::string& host) const {
  return std::string(mode_ == Mode::kHttps ? "https://" : "http://") + host + ":" +
         std::to_string(port_);
}

// httplib keeps no list of its connections, so they are found among the process's open
// sockets: those bound to this server's port that have a peer (the listener has none).
void HttpServer::close_idle_connections() {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    int fd = -1;
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) continue;
    // Checked and shut through a copy: a server thread may close `fd` meanwhile and its number
    // go to another socket, but the socket shut is always the one checked.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) continue;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    sockaddr_in peer{};
    socklen_t peer_length = sizeof peer;
    if (::getsockname(copy, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin_family == AF_INET &&
        ntohs(local.sin_port) == port_ &&
        ::getpeername(copy, reinterpret_cast<sockaddr*>(&peer), &peer_length) == 0) {
      // The server's thread sees the end, lets the connection go and closes the descriptor.
      ::shutdown(copy, SHUT_RDWR);
    }
    ::close(copy);
  }
}

std::vector<Received> HttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::size_t HttpServer::count(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& r : received_) n += r.path == path ? 1 : 0;
  return n;
}

void HttpServer::clear_requests() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

Reply HttpServer::answer(const Received& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    received_.push_back(request);
    auto it = handlers_.find(request.path);
    if (it == handlers_.end()) return text_reply("not found", 404);
    handler = it->second;
  }
  return handler(request);
}

// Sleeps in short steps so a stopping server does not wait for a slow reply.
void HttpServer::wait(double seconds) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!stopping_ && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace testing_support

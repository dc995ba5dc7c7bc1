/*
 * Runs a small WebSocket server on one I/O thread while test threads query and steer it. Each
 * accepted socket goes through an HTTP read and a WebSocket accept, is then given an index, and is
 * read message by message until an error ends it. What tests look at sits in vectors guarded by
 * one mutex, whereas sockets and outgoing queues belong to the I/O thread, so send, drop and the
 * destructor post their work there. Handlers keep their session alive by shared pointer but the
 * state only by plain pointer, so the thread must be joined before the state goes.
 */
#include "testing/websocket_server.hpp"

#include <deque>
#include <mutex>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "testing/waiting.hpp"

namespace testing_support {

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using boost::system::error_code;

// One client connection; everything but the record runs on the server's I/O thread.
struct Session : std::enable_shared_from_this<Session> {
  explicit Session(tcp::socket socket) : ws(std::move(socket)) {}
  websocket::stream<beast::tcp_stream> ws;
  beast::flat_buffer buffer;
  beast::http::request<beast::http::string_body> request;
  // Messages waiting to go out, each with its binary flag. The front one is being written and must
  // stay in place until that write completes; appending to a deque does not move the elements
  // already there.
  std::deque<std::pair<std::string, bool>> outgoing;
  // Position in the server's per-connection vectors, meaningful only once the handshake is done.
  std::size_t index = 0;
};

}  // namespace

// Handlers hold the state by plain pointer: the destructor drains them all before it goes.
struct WebSocketServer::State {
  // Declared first so that it outlives the acceptor and the sessions' sockets, which are bound to
  // it.
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::thread io;
  int port = 0;

  // Guards the fields below; port needs no lock because it is set before the thread starts and not
  // changed after.
  mutable std::mutex m;
  bool refusing = false;
  std::vector<std::shared_ptr<Session>> sessions;  // handshake done
  std::vector<std::shared_ptr<Session>> all;       // every socket accepted
  std::vector<std::string> targets;
  std::vector<std::vector<std::string>> received;
  // targets, received and ended run parallel to sessions, with one entry per index.
  std::vector<bool> ended;

  void accept_next() {
    acceptor.async_accept([self = this](error_code ec, tcp::socket socket) {
      if (ec) return;  // the acceptor was closed
      if (self->is_refusing()) {
        error_code ignored;
        socket.close(ignored);
      } else {
        auto session = std::make_shared<Session>(std::move(socket));
        {
          // Listed before the handshake begins, so the destructor can also close a socket whose
          // client never finishes it.
          std::lock_guard guard(self->m);
          self->all.push_back(session);
        }
        self->handshake(session);
      }
      // Accepts again after a refusal as well as after a success, so turning refusal off lets
      // later clients in.
      self->accept_next();
    });
  }

  bool is_refusing() const {
    std::lock_guard guard(m);
    return refusing;
  }

  // A client that is no WebSocket client is sent away at once.
  static void cut(const std::shared_ptr<Session>& s) {
    error_code ignored;
    beast::get_lowest_layer(s->ws).socket().close(ignored);
  }

  void handshake(const std::shared_ptr<Session>& s) {
    // The HTTP request is read separately from the WebSocket accept so that its target stays in
    // the session to be recorded.
    beast::http::async_read(s->ws.next_layer(), s->buffer, s->request, [self = this, s](error_code ec, std::size_t) {
      if (ec) return cut(s);
      s->ws.async_accept(s->request, [self, s](error_code ec2) {
        if (ec2) return cut(s);
        {
          std::lock_guard guard(self->m);
          // Taken before the push, so the third completed handshake gets index 2. Numbers follow
          // the order in which handshakes complete, not the order of connecting; all the vectors
          // grow under this one lock, so a reader sees them at equal length.
          s->index = self->sessions.size();
          self->sessions.push_back(s);
          self->targets.emplace_back(s->request.target());
          self->received.emplace_back();
          self->ended.push_back(false);
        }
        s->buffer.clear();
        self->read(s);
      });
    });
  }

  void read(const std::shared_ptr<Session>& s) {
    s->ws.async_read(s->buffer, [self = this, s](error_code ec, std::size_t) {
      std::lock_guard guard(self->m);
      if (ec) {
        // Any read error lands here, including a client's normal close, and no further read is
        // started.
        self->ended[s->index] = true;
        return;
      }
      self->received[s->index].push_back(beast::buffers_to_string(s->buffer.data()));
      s->buffer.consume(s->buffer.size());
      // Posted rather than called, so the next read begins after this handler has returned and
      // released the mutex.
      net::post(self->ioc, [self, s] { self->read(s); });
    });
  }

  void write(const std::shared_ptr<Session>& s) {
    // The frame type is a setting of the stream, so it is set anew for each message.
    s->ws.binary(s->outgoing.front().second);
    s->ws.async_write(net::buffer(s->outgoing.front().first), [self = this, s](error_code ec, std::size_t) {
      // Only now may the text go, as the write used its memory directly. With A and B queued, A's
      // completion removes A and starts B; after an error nothing more is written.
      s->outgoing.pop_front();
      if (!ec && !s->outgoing.empty()) self->write(s);
    });
  }

  std::shared_ptr<Session> session(std::size_t k) const {
    std::lock_guard guard(m);
    return k < sessions.size() ? sessions[k] : nullptr;
  }

  // A client can read the handshake answer before the accept handler has counted its
  // connection, so a test that saw its client connect waits briefly for this side too.
  std::shared_ptr<Session> session_soon(std::size_t k) const {
    std::shared_ptr<Session> s;
    // Gives up after five seconds and returns null, which callers must check.
    wait_until([&] { return (s = session(k)) != nullptr; }, std::chrono::seconds(5));
    return s;
  }
};

WebSocketServer::WebSocketServer() : state_(std::make_shared<State>()) {
  // Port 0 lets the system choose a free port; the real number is read back once the socket is
  // bound.
  tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), 0);
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.set_option(net::socket_base::reuse_address(true));
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  state_->port = state_->acceptor.local_endpoint().port();
  // Queued before the thread starts, since run() returns at once when there is no work.
  state_->accept_next();
  state_->io = std::thread([s = state_.get()] { s->ioc.run(); });
}

WebSocketServer::~WebSocketServer() {
  // With the acceptor and every socket closed, each pending handler ends and run() returns.
  net::post(state_->ioc, [s = state_.get()] {
    error_code ignored;
    s->acceptor.close(ignored);
    std::lock_guard guard(s->m);
    for (const auto& session : s->all) beast::get_lowest_layer(session->ws).socket().close(ignored);
  });
  state_->io.join();
}

int WebSocketServer::port() const { return state_->port; }

std::string WebSocketServer::url(const std::string& path) const {
  return "ws://127.0.0.1:" + std::to_string(state_->port) + path;
}

std::size_t WebSocketServer::connections() const {
  std::lock_guard guard(state_->m);
  // Ended connections are never removed, so this count does not fall and an index keeps its
  // meaning.
  return state_->sessions.size();
}

std::string WebSocketServer::target(std::size_t k) const {
  std::lock_guard guard(state_->m);
  return k < state_->targets.size() ? state_->targets[k] : std::string();
}

std::vector<std::string> WebSocketServer::received(std::size_t k) const {
  std::lock_guard guard(state_->m);
  return k < state_->received.size() ? state_->received[k] : std::vector<std::string>();
}

bool WebSocketServer::wait_received(std::size_t k, std::size_t n, std::chrono::milliseconds limit) const {
  // Each poll locks and unlocks through received, leaving the I/O thread free to record in
  // between.
  return wait_until([&] { return received(k).size() >= n; }, limit);
}

bool WebSocketServer::wait_connections(std::size_t n, std::chrono::milliseconds limit) const {
  return wait_until([&] { return connections() >= n; }, limit);
}

bool WebSocketServer::ended(std::size_t k) const {
  std::lock_guard guard(state_->m);
  // Also false for a connection that does not exist yet, so false alone does not prove it is open.
  return k < state_->ended.size() && state_->ended[k];
}

void WebSocketServer::send(std::size_t k, const std::string& data, Frame frame) {
  std::shared_ptr<Session> s = state_->session_soon(k);
  if (!s) return;
  // The data is copied into the handler, so the caller's string may go as soon as send returns;
  // the write itself happens later.
  net::post(state_->ioc, [st = state_.get(), s, data, binary = frame == Frame::kBinary] {
    s->outgoing.emplace_back(data, binary);
    // A size of 1 means no write was under way. Otherwise the running write's completion picks
    // this message up, which keeps writes from overlapping.
    if (s->outgoing.size() == 1) st->write(s);
  });
}

void WebSocketServer::drop(std::size_t k) {
  std::shared_ptr<Session> s = state_->session_soon(k);
  if (!s) return;
  // The close happens after drop returns, and ended(k) turns true only once the pending read
  // fails, so a test should poll for it.
  net::post(state_->ioc, [s] {
    error_code ignored;
    beast::get_lowest_layer(s->ws).socket().close(ignored);
  });
}

void WebSocketServer::refuse(bool on) {
  std::lock_guard guard(state_->m);
  // Checked as each new socket is accepted; connections already made are left alone.
  state_->refusing = on;
}

}  // namespace testing_support

/*
 * Runs the real client against a local WebSocket server, over plain ws except where a TLS
 * handshake is meant to fail. The tests cover whole messages both ways, sending while a reader
 * waits, closing under a waiting reader, time-outs and failed connects. Where the order of two
 * threads matters, a test waits for an observed event, such as the server's receipt of a text or
 * the client's read hook, and does not sleep.
 */
#include "platform/gilvard/gilvard.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "testing/sentences.hpp"
#include "testing/waiting.hpp"
#include "testing/websocket_server.hpp"

namespace gilvard {
namespace {

using testing_support::WebSocketServer;

class Client : public ::testing::Test {
 protected:
  std::shared_ptr<WebSocket> open(const std::string& path = "/ws/stream") {
    auto ws = connect(server_.url(path), 5);
    // The server may notice the connection later than the client does, and the tests address it
    // there by index 0.
    EXPECT_TRUE(server_.wait_connections(1));
    return ws;
  }
  WebSocketServer server_;
};

TEST_F(Client, SendsTextAndReceivesWholeMessages) {
  auto ws = open("/ws/!forceOrder@arr");
  EXPECT_EQ(server_.target(0), "/ws/!forceOrder@arr");
  ws->send_text(R"({"op": "subscribe", "args": ["a"]})");
  ws->send_text("ping");
  ASSERT_TRUE(server_.wait_received(0, 2));
  EXPECT_EQ(server_.received(0), (std::vector<std::string>{R"({"op": "subscribe", "args": ["a"]})", "ping"}));
  server_.send(0, std::string(100000, 'x'));
  // The length is given because the text holds a zero byte, at which a plain C string would end.
  server_.send(0, std::string("\xff\x00z", 3), WebSocketServer::Frame::kBinary);
  const Message big = ws->recv();
  EXPECT_EQ(big.data.size(), 100000u);
  EXPECT_FALSE(big.binary);
  const Message bytes = ws->recv();
  EXPECT_EQ(bytes.data, std::string("\xff\x00z", 3));
  EXPECT_TRUE(bytes.binary);
  ws->close();
}

TEST_F(Client, ASendWhileAnotherThreadWaitsInRecv) {
  auto ws = open();
  // The reader gets its message only after the server has received "ping", so a send that waited
  // for recv to end would leave both stuck until the time-out.
  std::thread reader([&] { EXPECT_EQ(ws->recv().data, "pong"); });
  ws->send_text("ping");
  ASSERT_TRUE(server_.wait_received(0, 1));
  server_.send(0, "pong");
  reader.join();
}

// Counts the reads that have started waiting on their socket while it lives.
class ReadsWaiting {
 public:
  ReadsWaiting() {
    detail::set_read_waiting_hook([count = count_] { ++*count; });
  }
  ~ReadsWaiting() { detail::set_read_waiting_hook({}); }
  ReadsWaiting(const ReadsWaiting&) = delete;
  ReadsWaiting& operator=(const ReadsWaiting&) = delete;

  // True once n reads have started; false if the helper gives up waiting first.
  bool wait_for(int n) const {
    return testing_support::wait_until([&] { return count_->load() >= n; });
  }

 private:
  // Shared with the hook, which an I/O thread may still hold a moment after it is removed.
  std::shared_ptr<std::atomic<int>> count_ = std::make_shared<std::atomic<int>>(0);
};

TEST_F(Client, CloseEndsAWaitingRecvAndLaterSendsFailAtOnce) {
  auto ws = open();
  ReadsWaiting reads;
  std::string ended;
  std::thread reader([&] {
    try {
      ws->recv();
      ended = "(a message)";
    } catch (const WebSocketClosed& e) {
      ended = e.what();
    } catch (const Failure& e) {
      ended = std::string("another failure: ") + e.what();
    }
  });
  // Only once the read waits on the socket does close come, so it is close that ends it.
  EXPECT_TRUE(reads.wait_for(1)) << "the reader never waited";
  ws->close();
  reader.join();
  // Reading the string is free of a race because the reader was joined first.
  EXPECT_EQ(ended, "The connection is closed.");
  const auto before = std::chrono::steady_clock::now();
  EXPECT_THROW(ws->send_text("ping"), WebSocketClosed);
  EXPECT_THROW(ws->recv(), WebSocketClosed);
  // One second is well below the five-second time-out, so both calls were refused and did not wait
  // for a deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
  ws->close();  // twice is fine
  EXPECT_TRUE(testing_support::wait_until([&] { return server_.ended(0); }));
}

TEST_F(Client, ALostConnectionIsAFailure) {
  auto ws = open();
  server_.drop(0);
  // Only the base class is expected, so either kind of failure passes.
  EXPECT_THROW(ws->recv(), Failure);
}

TEST_F(Client, RecvTimesOut) {
  auto ws = open();
  ws->settimeout(0.05);
  EXPECT_EQ(testing_support::error_of<NetworkError>([&] { ws->recv(); }), "The stream timed out (read).");
}

TEST_F(Client, ConnectFailures) {
  std::string dead;
  {
    // Destroyed at the end of this block, which leaves an address with no server behind it.
    WebSocketServer gone;
    dead = gone.url("/x");
  }
  EXPECT_THROW(connect(dead, 5), NetworkError);
  EXPECT_EQ(testing_support::error_of<NetworkError>([] { connect("http://127.0.0.1/x", 5); }),
            "Not a WebSocket address: http://127.0.0.1/x");
  EXPECT_THROW(connect("ws://127.0.0.1:port/x", 5), NetworkError);
  // A TLS client meeting a plain server fails its handshake.
  std::string secure = server_.url("/x");
  secure.replace(0, 2, "wss");
  EXPECT_THROW(connect(secure, 5), NetworkError);
}

TEST_F(Client, AStoppedConnectEndsAtOnce) {
  std::stop_source stop;
  // Requested before connect is called, so the very first wait already sees the stop.
  stop.request_stop();
  EXPECT_THROW(connect(server_.url("/x"), 5, stop.get_token()), NetworkError);
}

}  // namespace
}  // namespace gilvard

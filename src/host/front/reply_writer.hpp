// A reply's bytes on their way out: its head written, as much sent at once as the socket
// takes (on the worker that made it), the rest moved to a buffer of its own size when most
// has gone, and the write of what is left.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>

#include "host/front/decision.hpp"
#include "host/front/give_back.hpp"
#include "host/front/reply_progress.hpp"

namespace host::front {

struct Outgoing {
  std::string head;
  std::string body;  // not sent for a HEAD request
  bool keep_open = false;
  std::size_t sent = 0;
  // Sent bytes cut off when the rest moved to a buffer of its own.
  std::size_t dropped = 0;
  bool failed = false;

  std::size_t size() const { return head.size() + body.size(); }
  // Of the whole reply, what has gone.
  std::size_t gone() const { return dropped + sent; }
  std::size_t held() const { return head.capacity() + body.capacity(); }
  bool done() const { return sent >= size(); }
};

enum class KeepOpen { kNo, kYes };

std::string head_text(const Reply& r, std::size_t length, KeepOpen keep, double idle_seconds);
// A whole reply's text, head and body, that closes the connection: written once at start
// for the answers that must go out without allocating.
std::string closing_text(const Reply& r);

// Whatever of `out` the socket takes now, without waiting; the bytes the system took.
std::size_t send_now(int fd, Outgoing& out);
// When the system took most of a large reply at once, its rest moves to a buffer of its own
// size, so what the host holds for a client that stops reading is what it has not taken.
void compact(Outgoing& out);
// What of `out` is still to go.
std::array<boost::asio::const_buffer, 2> unsent(const Outgoing& out);

// Asio's own conditions move at most 64 KiB per system call; a large reply goes out in as
// few calls as the socket takes, and how much of it has gone is kept.
struct WholeRest {
  Outgoing* out;
  std::size_t before;  // sent before this write
  ReplyProgress* progress;
  std::size_t operator()(const boost::system::error_code& ec, std::size_t done) const {
    out->sent = before + done;
    progress->handed(out->gone());
    return ec ? 0 : out->size() - out->sent;
  }
};

}  // namespace host::front

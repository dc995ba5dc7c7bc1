// The served host's limits, each default said once here and in the README's table of limits.
// A user sets two of them (`--max-body`, `--memory-budget`); the others are set by tests and
// soaks. Every other number of the front end is a tuning constant beside the part that uses it.
#pragma once

#include <cstddef>

namespace host {

struct ServerLimits {
  // Bytes of one request body: a day of trades fits. Past it: 413 before the body is read.
  std::size_t max_body = 64u << 20;
  // A request's head must arrive whole within this once its first byte is in; a first request
  // may take as long to start. Past it: 408.
  double head_seconds = 10.0;
  // A body has this long for its first bytes, and one more second for every
  // `body_least_rate` bytes that arrive, so a steady sender is never cut and a trickle is; it
  // may not fall silent this long either. Past it: 408.
  double body_seconds = 10.0;
  std::size_t body_least_rate = 32 * 1024;
  // A reply is cut once its client has taken nothing of it this long, however long the
  // whole reply takes; a reply of which nothing was ever taken is cut after `head_seconds`.
  double reply_seconds = 30.0;
  // A kept-open connection closes once this long has passed since its last reply was taken
  // whole with no next request.
  double idle_seconds = 5.0;
  // Any wait for the heads' room, the bodies' room or the memory budget ends after this with
  // 503, a sentence and Retry-After.
  double wait_seconds = 20.0;
  // Calls run at once; reading requests holds none of them.
  std::size_t workers = 64;
  // Of those, the most that calls waiting on outside things (the network) may take, so the
  // others always have workers left.
  std::size_t outside_workers = 48;
  // Workers of their own for calls that wait on the MT5 Bridge, so an EA that stopped
  // answering holds none of the above.
  std::size_t bridge_workers = 32;
  // Bytes that unfinished heads may hold together; past it a head waits, in order, for room
  // for its next read (a head of 8 KiB or less goes on until heads hold 32 MiB beyond it).
  std::size_t heads_bytes = 64u << 20;
  // Bytes that bodies may hold together while they arrive and until their call ends; past it
  // a body waits, in order, for room for its whole announced length (a body of 64 KiB or less
  // goes on until bodies hold 64 MiB beyond it).
  std::size_t bodies_bytes = 512u << 20;
  // Bytes that calls running and the replies they leave may hold together: every call takes
  // its estimate before it runs and waits, in order, past it (a small call goes on within 64 MiB
  // beyond it); a reply larger than its call's charge holds it from then on. 0: a quarter of the
  // machine's memory, and at most a third of the address space the process may still take at
  // start, within 256 MiB and 2 GiB.
  std::size_t memory_budget = 0;
  // Open connections; 0 takes the descriptor limit less a reserve for the host's own files
  // and outside requests. Past it the connection idle longest is closed first.
  std::size_t connections = 0;
};

}  // namespace host

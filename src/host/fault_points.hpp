// Places in the front end where serving one connection allocates: a test makes the next pass
// through one of them fail as an allocation there would, to show that such a failure ends that
// connection alone and the host goes on accepting and answering.
#pragma once

namespace host {

enum class FaultStage {
  kAccept,    // a new connection is taken in
  kHead,      // a request's head is read
  kRefusal,   // a refusal's text is written
  kBody,      // a request's body is read
  kDispatch,  // a whole request is queued for a worker
  kCall,      // the worker runs the call
  kReply,     // the worker writes the reply's head and sends what the socket takes
  kSend,      // the network thread sends the rest of a reply
  // Arming a clock: a room's deadline for its waiters, a request's deadline, the accepting's
  // wait for room past the connection cap.
  kRoomClock,
  kRequestClock,
  kAcceptClock,
  // A room's turn to let its waiters in, after room came free.
  kRoomTurn,
  // A large buffer is queued for the releaser's thread.
  kRelease,
};

// The next pass through `stage` throws std::bad_alloc (tests only).
void fail_next_pass(FaultStage stage);
// Whether a failure asked for at `stage` is still to come: a test tells by it that the
// request it sent passed the stage (tests only).
bool fault_pending(FaultStage stage);

// Throws std::bad_alloc when a test asked for it at `stage`; costs one relaxed load otherwise.
void fault_point(FaultStage stage);

}  // namespace host

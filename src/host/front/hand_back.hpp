// The workers' hand-back: a connection whose call ended comes back to the network thread
// through a lock-free list and an eventfd, not asio's queue: a worker preempted while it held
// the queue's lock held the network thread, and every client, back for as long as the busy
// cores kept it off.
#pragma once

#include <atomic>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

namespace host::front {

class HandBack {
 public:
  // What is handed back: it is kept alive by the list until taken.
  class Node {
   public:
    virtual ~Node() = default;
    // On the network thread, in the order the calls ended.
    virtual void handed_back() = 0;

   private:
    friend class HandBack;
    std::shared_ptr<Node> keep_;
    Node* next_ = nullptr;
  };

  explicit HandBack(boost::asio::io_context& io);
  // Those handed back after the network thread stopped are let go here.
  ~HandBack();
  HandBack(const HandBack&) = delete;
  HandBack& operator=(const HandBack&) = delete;

  // From any thread.
  void hand_back(std::shared_ptr<Node> node);
  // On the network thread: arms the wait for the next batch, where a fault left it unarmed.
  void await();

 private:
  void take();

  boost::asio::io_context& io_;
  int fd_;
  boost::asio::posix::stream_descriptor wake_;
  std::atomic<Node*> top_{nullptr};  // the last handed back; each holds the one before
  bool armed_ = false;
};

}  // namespace host::front

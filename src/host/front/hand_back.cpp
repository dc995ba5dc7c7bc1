#include "host/front/hand_back.hpp"

#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

#include <boost/asio/post.hpp>

namespace host::front {

HandBack::HandBack(boost::asio::io_context& io) : io_(io), fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), wake_(io) {
  boost::system::error_code ec;
  if (fd_ >= 0) wake_.assign(fd_, ec);
  if (ec) {
    ::close(fd_);
    fd_ = -1;
  }
}

HandBack::~HandBack() {
  Node* n = top_.exchange(nullptr);
  while (n) {
    Node* next = n->next_;
    n->keep_.reset();
    n = next;
  }
}

void HandBack::hand_back(std::shared_ptr<Node> node) {
  if (fd_ < 0) {
    boost::asio::post(io_, [n = std::move(node)] { n->handed_back(); });
    return;
  }
  Node* n = node.get();
  n->keep_ = std::move(node);
  Node* last = top_.load(std::memory_order_relaxed);
  do {
    n->next_ = last;
  } while (!top_.compare_exchange_weak(last, n, std::memory_order_release, std::memory_order_relaxed));
  // Only the first of a batch wakes the network thread; it takes the whole list.
  if (last == nullptr) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t wrote = ::write(fd_, &one, sizeof one);
  }
}

void HandBack::await() {
  if (fd_ < 0 || armed_) return;
  wake_.async_wait(boost::asio::posix::stream_descriptor::wait_read, [this](const boost::system::error_code& ec) {
    armed_ = false;
    if (ec) return;
    // Armed again first: should that fail, the list waits (the eventfd stays readable) for
    // the loop to arm it once more.
    await();
    take();
  });
  armed_ = true;
}

void HandBack::take() {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t got = ::read(fd_, &count, sizeof count);
  // The list holds the last handed back first: turned round, calls are taken as they ended.
  Node* oldest = nullptr;
  for (Node* n = top_.exchange(nullptr, std::memory_order_acquire); n;) {
    Node* next = n->next_;
    n->next_ = oldest;
    oldest = n;
    n = next;
  }
  while (oldest) {
    Node* next = oldest->next_;
    oldest->next_ = nullptr;
    const std::shared_ptr<Node> node = std::move(oldest->keep_);
    node->handed_back();
    oldest = next;
  }
}

}  // namespace host::front

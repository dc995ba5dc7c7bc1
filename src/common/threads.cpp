/*
 * Starts a jthread that names itself and then runs the given body with its stop token.
 */
#include "common/threads.hpp"

#include <pthread.h>

namespace common {

std::jthread start_thread(const std::string& name, std::function<void(std::stop_token)> body) {
  return std::jthread([name, body = std::move(body)](std::stop_token stop) {
    // Linux allows 16 bytes including the NUL and refuses longer names.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    body(stop);
  });
}

}  // namespace common

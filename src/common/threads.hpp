// Background work runs on named jthreads whose loops check their stop token at every wait.
#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <thread>

namespace common {

// Starts `body(stop_token)` on a jthread whose OS name is `name` cut to 15 characters.
// Throws std::system_error when the thread cannot start.
std::jthread start_thread(const std::string& name, std::function<void(std::stop_token)> body);

}  // namespace common

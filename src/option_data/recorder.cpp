/*
 * Answers queries about the recorder with values copied under its mutex, and builds the one shared
 * instance on the first RECORDER() call.
 */
#include "option_data/recorder.hpp"

namespace quendal {

bool Recorder::alive() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return thread_.joinable();
}

std::string Recorder::state() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return state_;
}

common::Json Recorder::plan() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return plan_;
}

Recorder& RECORDER() {
  static Recorder recorder;
  return recorder;
}

}  // namespace quendal

#include "host/front/give_back.hpp"

#include "common/threads/threads.hpp"
#include "host/fault_points.hpp"

namespace host::front {

namespace {

constexpr auto kQuiet = std::chrono::milliseconds(500);
// While large requests keep coming the quiet moment never comes, while each worker's heap
// keeps what its calls freed: past kPressureBytes resident, the host gives back anyway, at
// most every kPressureEvery, looking at most every kPressureLook.
constexpr auto kPressureLook = std::chrono::milliseconds(250);
constexpr auto kPressureEvery = std::chrono::seconds(1);
constexpr std::size_t kPressureBytes = std::size_t{1} << 30;

}  // namespace

Releaser::Releaser() : thread_(common::start_thread("host-release", [this](std::stop_token stop) { run(stop); })) {}

Releaser::~Releaser() {
  // The wait watches the stop token itself, so the stop cannot be missed.
  thread_.request_stop();
}

void Releaser::free(std::string text) noexcept {
  try {
    fault_point(FaultStage::kRelease);
    std::lock_guard lock(mutex_);
    // A push that cannot grow the queue leaves the text as it was, to be freed here.
    queue_.push_back(std::move(text));
  } catch (...) {
    return;
  }
  wake_.notify_one();
}

void Releaser::give_back(common::GiveBack when) noexcept {
  {
    std::lock_guard lock(mutex_);
    // A give-back at a quiet moment covers one under load.
    if (!give_back_ || when == common::GiveBack::kAtQuiet) give_back_ = when;
  }
  wake_.notify_one();
}

void Releaser::run(const std::stop_token& stop) {
  std::vector<std::string> taken;
  while (true) {
    std::optional<common::GiveBack> give_back;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, stop, [&] { return !queue_.empty() || give_back_; });
      if (queue_.empty() && !give_back_) return;  // stopped
      taken.swap(queue_);
      std::swap(give_back, give_back_);
    }
    taken.clear();
    if (give_back) common::give_back_memory(*give_back);
  }
}

void GiveBack::let_go(std::string& text) noexcept {
  if (text.capacity() < kLargeBytes) return std::string().swap(text);
  releaser_.free(std::move(text));
  std::string().swap(text);
  when_quiet();
}

void GiveBack::when_quiet() noexcept {
  try {
    const std::uint64_t asked = ++asked_;
    quiet_.expires_after(kQuiet);
    quiet_.async_wait([this, asked](const boost::system::error_code& ec) {
      if (ec || asked != asked_) return;
      given_at_ = Clock::now();
      releaser_.give_back(common::GiveBack::kAtQuiet);
    });
  } catch (...) {
    // The next large request or free arms it again.
  }
  const auto now = Clock::now();
  if (now - looked_at_ < kPressureLook) return;
  looked_at_ = now;
  if (now - given_at_ < kPressureEvery) return;
  std::size_t resident = 0;
  try {
    resident = common::resident_bytes();  // reads a file: it may find no memory to do so
  } catch (...) {
    return;
  }
  if (resident > kPressureBytes) {
    given_at_ = now;
    releaser_.give_back(common::GiveBack::kUnderLoad);
  }
}

}  // namespace host::front

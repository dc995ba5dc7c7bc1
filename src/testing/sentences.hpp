// Checking what a call says when it refuses: the error's type and its whole sentence.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/value/json.hpp"
#include "common/entries/registry.hpp"

namespace testing_support {

// The sentence of the `Error` that `f` throws; "(no error)" when it returns. Another
// exception type passes through, so the test fails naming it.
template <class Error = std::exception>
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

// Success when `f` throws `Error` with exactly `sentence`; else what it did instead.
template <class Error>
::testing::AssertionResult throws_sentence(const std::function<void()>& f, std::string_view sentence) {
  try {
    f();
  } catch (const Error& e) {
    if (std::string_view(e.what()) == sentence) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "said \"" << e.what() << "\", not \"" << sentence << "\"";
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure() << "threw another kind of error: \"" << e.what() << "\"";
  }
  return ::testing::AssertionFailure() << "threw nothing; wanted \"" << sentence << "\"";
}

// The keys of a record in their order.
inline std::vector<std::string> keys_of(const common::Json& record) {
  std::vector<std::string> out;
  for (const auto& [key, value] : record.items()) out.push_back(key);
  return out;
}

// Calls entry `name` of `registry` with `args`; a missing entry fails the test by throwing.
inline common::Json call_entry(const common::Registry& registry, const std::string& name, const common::Json& args) {
  const common::Entry* entry = registry.find(name);
  if (!entry) throw std::runtime_error("no host entry " + name);
  return (*entry)(args);
}

}  // namespace testing_support

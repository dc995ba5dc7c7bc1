// Errors carry the finished sentence the user reads; the host turns them into replies.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace common {

// A refusal or failure with a sentence for the user.
class ValueError : public std::runtime_error {
 public:
  explicit ValueError(const std::string& message) : std::runtime_error(message) {}
  virtual const char* kind() const noexcept { return "ValueError"; }
};

// The data layer's error; the text "NO_DATA" means "nothing recorded for this request".
class DataError : public ValueError {
 public:
  explicit DataError(const std::string& message) : ValueError(message) {}
  const char* kind() const noexcept override { return "DataError"; }
};

// A broker failure with its code: "AUTH", "LOGIN", "OFFLINE" or "HTTP429".
class BrokerError : public ValueError {
 public:
  BrokerError(const std::string& message, std::string code)
      : ValueError(message), code_(std::move(code)) {}
  const std::string& code() const noexcept { return code_; }
  const char* kind() const noexcept override { return "BrokerError"; }

 private:
  std::string code_;
};

// A MetaTrader bridge failure with its code: "BRIDGE", "OFFLINE" or "LOGIN".
class BridgeError : public ValueError {
 public:
  BridgeError(const std::string& message, std::string code)
      : ValueError(message), code_(std::move(code)) {}
  const std::string& code() const noexcept { return code_; }
  const char* kind() const noexcept override { return "BridgeError"; }

 private:
  std::string code_;
};

// The name of a failure's type, for a failure whose text is empty: the error kind of
// our own errors, else the demangled C++ type name.
std::string error_type_name(const std::exception& e);

}  // namespace common

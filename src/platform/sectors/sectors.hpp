// The outside module `sectors`: the members of an NSE sector index, from the exchange's
// public index lists. Loaded by name each time a caller needs it; tests install their own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/value/json.hpp"

namespace sectors {

// The members of one index as a list of records, each with "symbol", in the exchange's
// order; throws (ellswin::NseError and the like) when they cannot be had.
using Constituents = std::function<common::Json(const std::string& index_name)>;

// The exchange-backed `constituents`: its public index list through ellswin, with
// ellswin's time-outs.
common::Json constituents(const std::string& index_name);

// The module as a load finds it: what a test installed, else `constituents`.
std::optional<Constituents> import_module();

// Replaces the module for the scope of a test: a function, or nullopt for a module that
// cannot be imported. It is the whole process's: a load running on another thread imports
// whatever is installed when it starts, so install it for a whole test binary or process.
class ScopedModule {
 public:
  explicit ScopedModule(std::optional<Constituents> module);
  ~ScopedModule();
  ScopedModule(const ScopedModule&) = delete;
  ScopedModule& operator=(const ScopedModule&) = delete;

 private:
  std::shared_ptr<const std::optional<Constituents>> previous_;
};

}  // namespace sectors

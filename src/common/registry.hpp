// The host's table of public entries: "<module>.<function>" -> a call taking the JSON
// array of arguments and returning the JSON reply.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace common {

using Entry = std::function<Json(const Json& args)>;

class Registry {
 public:
  void add(const std::string& name, Entry entry);
  const Entry* find(const std::string& name) const;
  std::vector<std::string> names() const;

  // Work the served host does once before it answers (starting the recorder and the like).
  void on_serve(std::function<void()> start);
  void run_serve_hooks() const;

 private:
  std::map<std::string, Entry> entries_;
  std::vector<std::function<void()>> serve_hooks_;
};

// Argument `i` of a call, or null when it was not passed.
const Json& arg(const Json& args, std::size_t i);

}  // namespace common

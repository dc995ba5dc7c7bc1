// The host's table of public entries: "<module>.<function>" -> a call taking the JSON
// array of arguments and returning the JSON reply.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/value/json.hpp"
#include "common/json/json_text.hpp"

namespace common {

using Entry = std::function<Json(const Json& args)>;

// The form of an entry that reads the request's own text, so a large body is read once by
// the reader that suits it: the reply text written with `out` (one-line forms), or nullopt
// when the text is not of a shape its reader handles, and the caller then parses the text
// and calls the Json form. Both forms give the same reply.
using TextEntry = std::function<std::optional<std::string>(std::string_view args, const WriteOptions& out)>;

class Registry {
 public:
  // Adds an entry (with its text form); std::logic_error when the name is taken.
  void add(const std::string& name, Entry entry);
  void add(const std::string& name, Entry entry, TextEntry text);
  const Entry* find(const std::string& name) const;
  // The text form of an entry; null when it has none.
  const TextEntry* find_text(const std::string& name) const;
  std::vector<std::string> names() const;

  // Work the served host does once before it answers (starting the recorder and the like).
  void on_serve(std::function<void()> start);
  void run_serve_hooks() const;

  // Work the host does once before the process ends, while static state still lives:
  // background loaders are stopped and joined here, so none outlives what it uses.
  void on_exit(std::function<void()> stop);
  void run_exit_hooks() const;

 private:
  void take(const std::string& name) const;

  std::map<std::string, Entry> entries_;
  std::map<std::string, TextEntry> text_entries_;
  std::vector<std::function<void()>> serve_hooks_;
  std::vector<std::function<void()>> exit_hooks_;
};

// Argument `i` of a call, or null when it was not passed.
const Json& arg(const Json& args, std::size_t i);

}  // namespace common

/*
 * Keeps host entries by name in one map and their optional text forms in a second, so a name can
 * be found in the first and be absent from the second. Hooks for serving and for exit wait in two
 * lists until they are run, in the order they were added.
 */
#include "common/entries/registry.hpp"

#include <stdexcept>

namespace common {

// A second module taking a name would silently replace the first one's entry.
void Registry::take(const std::string& name) const {
  if (entries_.count(name)) throw std::logic_error("The host entry " + name + " is registered twice.");
}

void Registry::add(const std::string& name, Entry entry) {
  // Checked before either map is touched, so a refused name leaves the first entry as it was.
  take(name);
  entries_[name] = std::move(entry);
  text_entries_.erase(name);
}

void Registry::add(const std::string& name, Entry entry, TextEntry text) {
  take(name);
  entries_[name] = std::move(entry);
  text_entries_[name] = std::move(text);
}

const Entry* Registry::find(const std::string& name) const {
  auto it = entries_.find(name);
  // Map nodes do not move, so the pointer stays good while other names are added.
  return it == entries_.end() ? nullptr : &it->second;
}

const TextEntry* Registry::find_text(const std::string& name) const {
  auto it = text_entries_.find(name);
  return it == text_entries_.end() ? nullptr : &it->second;
}

std::vector<std::string> Registry::names() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  // The map's order makes the names come out sorted.
  for (const auto& [name, entry] : entries_) out.push_back(name);
  return out;
}

void Registry::on_serve(std::function<void()> start) { serve_hooks_.push_back(std::move(start)); }

void Registry::run_serve_hooks() const {
  for (const auto& hook : serve_hooks_) hook();
}

void Registry::on_exit(std::function<void()> stop) { exit_hooks_.push_back(std::move(stop)); }

void Registry::run_exit_hooks() const {
  for (const auto& hook : exit_hooks_) hook();
}

const Json& arg(const Json& args, std::size_t i) { return at(args, i); }

}  // namespace common
